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
    double grow;   // its share of room gained
    double shrink; // its share of room given up
};

// "POS", "POS*W" or "POS*GROW/SHRINK".
std::vector<Line> parseLines(const QVariant& v) {
    std::vector<Line> out;
    for (const QString& part : v.toString().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList pw = part.trimmed().split(QLatin1Char('*'));
        bool ok = false;
        const double pos = pw[0].toDouble(&ok);
        if (!ok) continue;
        double grow = 1;
        double shrink = 1;
        if (pw.size() > 1) {
            const QStringList gs = pw[1].split(QLatin1Char('/'));
            grow = gs[0].toDouble(&ok);
            if (!ok || grow < 0) continue;
            shrink = grow;
            if (gs.size() > 1) {
                shrink = gs[1].toDouble(&ok);
                if (!ok || shrink < 0) continue;
            }
        }
        out.push_back({pos, grow, shrink});
    }
    std::sort(out.begin(), out.end(), [](const Line& a, const Line& b) { return a.pos < b.pos; });
    return out;
}

double weightOf(const Line& l, double extra) {
    return extra < 0 ? l.shrink : l.grow;
}

double totalWeight(const std::vector<Line>& lines, double extra) {
    double w = 0;
    for (const Line& l : lines) w += weightOf(l, extra);
    return w;
}

double shareOf(const std::vector<Line>& lines, const Line& l, double extra) {
    const double total = totalWeight(lines, extra);
    return total > 0 ? extra * weightOf(l, extra) / total : 0;
}

// The place of design coordinate u when the axis has `extra` room.
double forward(const std::vector<Line>& lines, double extra, double u) {
    double out = u;
    for (const Line& l : lines)
        if (l.pos < u) out += shareOf(lines, l, extra);
    return out;
}

double backward(const std::vector<Line>& lines, double extra, double c) {
    double shift = 0;
    for (const Line& l : lines) {
        if (c - shift > l.pos)
            shift += shareOf(lines, l, extra);
        else
            break;
    }
    return c - shift;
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

    // The smallest size at which the controls still fit: inside the container, none on
    // another it was not on in the file, charts at no less than a share of their size,
    // containers no smaller than their own smallest size, child panels no smaller than their
    // controls need, decorations no lower than a line of text.
    QSize minimum() const {
        return {design_.width() + minExtra(true), design_.height() + minExtra(false)};
    }

    // Where `w`, at `d` in the file, goes with that much room.
    QRect placed(const QWidget* w, const QRect& d, double ex, double ey) const {
        const double left = forward(linesX_, ex, d.left());
        const double top = forward(linesY_, ey, d.top());
        const double right =
            grows(w, true) ? forward(linesX_, ex, d.left() + d.width()) : left + d.width();
        const double bottom =
            grows(w, false) ? forward(linesY_, ey, d.top() + d.height()) : top + d.height();
        return {static_cast<int>(std::lround(left)), static_cast<int>(std::lround(top)),
                static_cast<int>(std::lround(right - left)),
                static_cast<int>(std::lround(bottom - top))};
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
            const QRect g = placed(w, designOf(w), ex, ey);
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

    // The smallest size `w` may take.
    static QSize smallest(const QWidget* w) {
        const QRect d = designOf(w);
        if (isChart(w))
            return {static_cast<int>(d.width() * (1 - kChartShrink)),
                    static_cast<int>(d.height() * (1 - kChartShrink))};
        if (const Stretcher* s = stretcherOf(w)) return s->minimum();
        if (isStatusLine(w) || w->metaObject() == &QFrame::staticMetaObject)
            return {std::min(d.width(), 24), std::min(d.height(), 24)};
        if (w->property("resourceId").isValid()) {
            QRect extent;
            for (QWidget* c : w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
                extent |= c->geometry();
            return {d.width(), std::min(d.height(), extent.bottom() + 1 + 4)};
        }
        return d.size();
    }

    bool fits(double ex, double ey) const {
        const QSize size(static_cast<int>(std::lround(design_.width() + ex)),
                         static_cast<int>(std::lround(design_.height() + ey)));
        std::vector<std::pair<QRect, QRect>> rects; // design, placed
        for (QWidget* w : laidOutChildren()) {
            if (!w->property(kDesignGeometry).isValid()) continue;
            const QRect d = designOf(w);
            const QRect g = placed(w, d, ex, ey);
            const QSize least = smallest(w);
            if (g.width() < least.width() || g.height() < least.height()) return false;
            // Inside the container, unless it lay beyond it in the file already.
            const QRect inside(QPoint(0, 0), design_);
            if (inside.contains(d) && !QRect(QPoint(0, 0), size).contains(g)) return false;
            rects.emplace_back(d, g);
        }
        // Apart stays apart, and what lay on something (a text on the header) stays on it.
        for (std::size_t i = 0; i < rects.size(); ++i)
            for (std::size_t j = 0; j < rects.size(); ++j) {
                if (i == j) continue;
                const auto& [da, ga] = rects[i];
                const auto& [db, gb] = rects[j];
                if (i < j && !da.intersects(db) && ga.intersects(gb)) return false;
                if (da.contains(db) && !ga.contains(gb)) return false;
            }
        return true;
    }

    // The most room the axis can give up (0 or less).
    int minExtra(bool x) const {
        const std::vector<Line>& lines = x ? linesX_ : linesY_;
        if (lines.empty() || totalWeight(lines, -1) <= 0) return 0;
        const int size = x ? design_.width() : design_.height();
        int lo = -size / 2; // fits is assumed false here, true at 0
        int hi = 0;
        const auto ok = [&](int e) { return x ? fits(e, 0) : fits(0, e); };
        if (ok(lo)) return lo;
        while (hi - lo > 1) {
            const int mid = (lo + hi) / 2;
            (ok(mid) ? hi : lo) = mid;
        }
        return hi;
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
