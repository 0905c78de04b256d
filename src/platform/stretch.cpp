#include "platform/stretch.h"

#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/internal.h"
#include "platform/ui_panels.h"

namespace platform {
namespace {

constexpr const char* kDesignGeometry = "korvantDesignGeometry";
constexpr const char* kContent = "korvantContent";
constexpr const char* kLaidOut = "korvantLaidOut";
// A chart gives up at most this share of its size.
constexpr double kChartShrink = 0.45;

struct Line {
    double pos;
    double weight;
};

std::vector<Line> parseLines(const QVariant& v) {
    std::vector<Line> out;
    for (const QString& part : v.toString().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList pw = part.trimmed().split(QLatin1Char('*'));
        bool ok = false;
        const double pos = pw[0].toDouble(&ok);
        if (!ok) continue;
        double weight = 1;
        if (pw.size() > 1) {
            weight = pw[1].toDouble(&ok);
            if (!ok || weight <= 0) continue;
        }
        out.push_back({pos, weight});
    }
    std::sort(out.begin(), out.end(), [](const Line& a, const Line& b) { return a.pos < b.pos; });
    return out;
}

double totalWeight(const std::vector<Line>& lines) {
    double w = 0;
    for (const Line& l : lines) w += l.weight;
    return w;
}

// The place of design coordinate u when the axis has `extra` room.
double forward(const std::vector<Line>& lines, double extra, double u) {
    const double total = totalWeight(lines);
    double out = u;
    for (const Line& l : lines)
        if (l.pos < u) out += extra * l.weight / total;
    return out;
}

double backward(const std::vector<Line>& lines, double extra, double c) {
    const double total = totalWeight(lines);
    double shift = 0;
    for (const Line& l : lines) {
        if (c - shift > l.pos)
            shift += extra * l.weight / total;
        else
            break;
    }
    return c - shift;
}

// The weight of the lines strictly inside [a, b].
double spanned(const std::vector<Line>& lines, double a, double b) {
    double w = 0;
    for (const Line& l : lines)
        if (l.pos > a && l.pos < b) w += l.weight;
    return w;
}

bool isChart(const QWidget* w) {
    return w->inherits("GraphControl") || w->inherits("StripChartControl");
}

class Stretcher;
Stretcher* stretcherOf(const QWidget* w);

QRect designOf(const QWidget* w) {
    return w->property(kDesignGeometry).toRect();
}

bool laidOut(const QWidget* w) {
    return w->objectName() != QLatin1String("unsentFrame") && !w->isWindow();
}

class Stretcher : public QObject {
  public:
    Stretcher(QWidget* container, QSize design)
        : QObject(container), container_(container), design_(design),
          linesX_(parseLines(container->property("stretchX"))),
          linesY_(parseLines(container->property("stretchY"))) {
        setObjectName(QStringLiteral("korvantStretcher"));
        for (QWidget* w : laidOutChildren()) {
            w->setProperty(kDesignGeometry, w->geometry());
            w->setProperty(kLaidOut, w->geometry());
            w->installEventFilter(this);
        }
        container->installEventFilter(this);
    }

    QSize design() const { return design_; }

    // The smallest size without overlap: charts give up part of their size, containers what
    // their own lines allow, a child panel what its controls leave free; a line across
    // anything else does not shrink.
    QSize minimum() const {
        return {design_.width() + minExtra(true), design_.height() + minExtra(false)};
    }

    void relayout() {
        // What the program changed since the last layout is taken in first, at that size.
        for (QWidget* w : laidOutChildren())
            if (!w->property(kDesignGeometry).isValid() ||
                w->geometry() != w->property(kLaidOut).toRect())
                note(w);
        laidOutSize_ = container_->size();
        const double ex = container_->width() - design_.width();
        const double ey = container_->height() - design_.height();
        for (QWidget* w : laidOutChildren()) {
            const QRect d = designOf(w);
            QRect g;
            const bool growX = grows(w, true);
            const bool growY = grows(w, false);
            const double left = forward(linesX_, ex, d.left());
            const double top = forward(linesY_, ey, d.top());
            const double right =
                growX ? forward(linesX_, ex, d.left() + d.width()) : left + d.width();
            const double bottom =
                growY ? forward(linesY_, ey, d.top() + d.height()) : top + d.height();
            g.setRect(static_cast<int>(std::lround(left)), static_cast<int>(std::lround(top)),
                      static_cast<int>(std::lround(right - left)),
                      static_cast<int>(std::lround(bottom - top)));
            if (g != w->geometry()) {
                busy_ = true;
                w->setGeometry(g);
                busy_ = false;
            }
            w->setProperty(kLaidOut, g);
        }
    }

    // The design place of `w` from where it is now.
    void note(QWidget* w) const {
        const double ex = laidOutSize_.width() - design_.width();
        const double ey = laidOutSize_.height() - design_.height();
        const QRect g = w->geometry();
        const double left = backward(linesX_, ex, g.left());
        const double top = backward(linesY_, ey, g.top());
        double width = g.width();
        double height = g.height();
        if (grows(w, true)) width = backward(linesX_, ex, g.left() + g.width()) - left;
        if (grows(w, false)) height = backward(linesY_, ey, g.top() + g.height()) - top;
        w->setProperty(kDesignGeometry, QRect(static_cast<int>(std::lround(left)),
                                              static_cast<int>(std::lround(top)),
                                              static_cast<int>(std::lround(width)),
                                              static_cast<int>(std::lround(height))));
        w->setProperty(kLaidOut, g);
    }

    bool busy() const { return busy_; }

  protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == container_) {
            if (e->type() == QEvent::Resize) relayout();
            // A control added later is placed where it is at the size of now.
            if (e->type() == QEvent::ChildAdded)
                if (auto* w = qobject_cast<QWidget*>(static_cast<QChildEvent*>(e)->child()))
                    w->installEventFilter(this);
            return false;
        }
        // Moved or resized by the program (a new text, a new place): that is its place now.
        if (!busy_ && (e->type() == QEvent::Move || e->type() == QEvent::Resize)) {
            auto* w = static_cast<QWidget*>(o);
            if (w->parentWidget() == container_ && laidOut(w)) note(w);
        }
        return false;
    }

  private:
    std::vector<QWidget*> laidOutChildren() const {
        std::vector<QWidget*> out;
        for (QWidget* w : container_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (laidOut(w)) out.push_back(w);
        return out;
    }

    static bool grows(const QWidget* w, bool x) {
        if (isChart(w) || isStatusLine(w) || stretcherOf(w)) return true;
        if (w->metaObject() == &QFrame::staticMetaObject) return true; // a decoration
        // A child panel follows in height, as far as its controls leave room.
        return !x && w->property("resourceId").isValid();
    }

    // How much of its design size `w` can give up along the axis.
    static double slack(const QWidget* w, bool x) {
        const QRect d = designOf(w);
        const double size = x ? d.width() : d.height();
        if (isChart(w)) return size * kChartShrink;
        if (const Stretcher* s = stretcherOf(w)) {
            const QSize m = s->minimum();
            return size - (x ? m.width() : m.height());
        }
        if (isStatusLine(w) || w->metaObject() == &QFrame::staticMetaObject)
            return std::max(0.0, size - 24);
        if (w->property("resourceId").isValid()) {
            int extent = 0;
            for (QWidget* c : w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
                const QRect g = c->geometry();
                extent = std::max(extent, x ? g.right() + 1 : g.bottom() + 1);
            }
            return std::max(0.0, size - extent - 4);
        }
        return 0;
    }

    int minExtra(bool x) const {
        const std::vector<Line>& lines = x ? linesX_ : linesY_;
        if (lines.empty()) return 0;
        const double total = totalWeight(lines);
        double extra = -1e9;
        bool any = false;
        for (QWidget* w : laidOutChildren()) {
            if (!w->property(kDesignGeometry).isValid()) continue;
            const QRect d = designOf(w);
            const double a = x ? d.left() : d.top();
            const double b = a + (x ? d.width() : d.height());
            const double weight = spanned(lines, a, b);
            if (weight <= 0) continue;
            any = true;
            const double give = grows(w, x) ? slack(w, x) : 0;
            extra = std::max(extra, -give * total / weight);
        }
        return any ? static_cast<int>(std::ceil(std::min(0.0, extra))) : 0;
    }

    QWidget* container_;
    QSize design_;
    QSize laidOutSize_ = design_; // the size the controls were last laid out for
    std::vector<Line> linesX_;
    std::vector<Line> linesY_;
    bool busy_ = false;
};

Stretcher* stretcherOf(const QWidget* w) {
    return w->findChild<Stretcher*>(QStringLiteral("korvantStretcher"), Qt::FindDirectChildrenOnly);
}

bool hasLines(const QWidget* w) {
    return w->property("stretchX").isValid() || w->property("stretchY").isValid();
}

// Keeps the canvas's smallest size up to date as child panels and controls come and go.
class CanvasWatch : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::ChildAdded || e->type() == QEvent::ChildRemoved) {
            auto* canvas = static_cast<QWidget*>(o);
            if (const Stretcher* s = stretcherOf(canvas)) canvas->setMinimumSize(s->minimum());
        }
        return false;
    }
};

} // namespace

void installStretch(QWidget* container) {
    if (!container || !hasLines(container) || stretcherOf(container)) return;
    new Stretcher(container, container->size());
}

bool makeResizable(QWidget* panel) {
    if (!panel || !hasLines(panel)) return false;
    const QSize design = panel->size();
    auto* canvas = new QWidget;
    canvas->setObjectName(QStringLiteral("korvantCanvas"));
    canvas->resize(design);
    for (QWidget* w : panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        const QRect g = w->geometry();
        const bool shown = !w->isHidden();
        w->setParent(canvas);
        w->setGeometry(g);
        w->setVisible(shown);
    }
    // The lines are the panel's; the canvas carries them.
    canvas->setProperty("stretchX", panel->property("stretchX"));
    canvas->setProperty("stretchY", panel->property("stretchY"));
    for (QWidget* w : canvas->findChildren<QWidget*>())
        if (hasLines(w)) installStretch(w);
    installStretch(canvas);
    canvas->setMinimumSize(stretchMinimumSize(canvas));
    canvas->installEventFilter(new CanvasWatch(canvas));

    auto* scroll = new QScrollArea(panel);
    scroll->setObjectName(QStringLiteral("korvantScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(canvas);
    // The ground shows through, as on the panel itself.
    scroll->viewport()->setAutoFillBackground(false);
    canvas->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    panel->setProperty(kContent, QVariant::fromValue<QObject*>(canvas));

    panel->setMinimumSize(std::min(design.width(), 480), std::min(design.height(), 360));
    // On a screen smaller than the panel the window starts as large as the screen allows (the
    // offscreen platform's pretend screen is no screen a window must fit).
    QSize size = design;
    const QScreen* screen = panel->screen();
    if (screen && QGuiApplication::platformName() != QLatin1String("offscreen"))
        size = size.boundedTo(screen->availableGeometry().size());
    panel->resize(size);
    return true;
}

QWidget* panelContent(QWidget* panel) {
    if (!panel) return nullptr;
    auto* content = qobject_cast<QWidget*>(panel->property(kContent).value<QObject*>());
    return content ? content : panel;
}

void noteMovedByProgram(QWidget* w) {
    if (!w || !w->parentWidget()) return;
    QWidget* parent = w->parentWidget();
    const Stretcher* s = stretcherOf(parent);
    if (!s || s->busy()) return;
    s->note(w);
    if (parent->objectName() == QLatin1String("korvantCanvas"))
        parent->setMinimumSize(s->minimum());
}

QSize stretchMinimumSize(QWidget* container) {
    if (const Stretcher* s = stretcherOf(container)) return s->minimum();
    return container->size();
}

} // namespace platform
