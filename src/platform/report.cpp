/*
 * Turns a Report into an HTML or PDF file and keeps the hooks through which the rest of the
 * program asks for one. WriteReport picks the format from the path's ending, lets html() or pdf()
 * walk the blocks in order, and switches the file's name only after flush and fsync have
 * succeeded. Graph blocks hold no data of their own: both formats look the control up while
 * writing and draw its current model through drawGraph, so the control must still exist then. The
 * hooks are function-local statics, shared by their setters and callers.
 */
#include "platform/report.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QSaveFile>
#include <QString>
#include <QTextDocument>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <unistd.h>

#include "platform/graph_widgets.h"
#include "platform/internal.h"

namespace platform {

namespace {

// Built on the first call, so it can be used from another file's static initialiser whatever the
// order of those. The reference lets SetReportWriter replace the very object that CallReportWriter
// runs; until then it is empty.
ReportWriter& writer() {
    static ReportWriter w;
    return w;
}

std::function<void()>& menuAction() {
    static std::function<void()> a;
    return a;
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Null when there is no such control or it is not a graph, since qobject_cast gives null for both.
// The model still belongs to the control, so use the pointer at once and do not keep it.
const GraphModel* modelOf(int panel, int control) {
    auto* g = qobject_cast<GraphControl*>(ctrlWidget(panel, control));
    return g ? &g->model() : nullptr;
}

// The colour is packed as 0xRRGGBB: 0xFF8000 gives red 255, green 128, blue 0. Bits above the
// lowest 24 are ignored.
QColor rgb(int c) {
    return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
}

// Six significant digits, with an exponent where that is shorter: 0.25 stays "0.25", 1234567
// becomes "1.23457e+06".
QString number(double v) {
    return QString::number(v, 'g', 6);
}

// The graph's plots in `area`, on the axis ranges the graph uses, with the ranges' ends.
void drawGraph(QPainter& p, const QRectF& area, const GraphModel& m) {
    // px and py below divide by max - min, so they rely on drawableRange to return ends that
    // differ.
    const AxisRange xr = drawableRange(m.range(Axis::X));
    const AxisRange yr = drawableRange(m.range(Axis::Y));
    const QFontMetricsF fm(p.font());
    // A fixed sample text sets the left margin, so the plot's left edge does not move with the
    // values of the labels.
    const double labelW = fm.horizontalAdvance(QStringLiteral("-000000.0")) + 4;
    const QRectF plot(area.left() + labelW, area.top() + 2, area.width() - labelW - 4,
                      area.height() - fm.height() - 6);
    // Linear map from axis value to painter position: with the range 0 to 10, plot.left() 50 and a
    // width of 200, x = 5 lands at 50 + 0.5 * 200 = 150.
    auto px = [&](double x) {
        return plot.left() + (x - xr.min) / (xr.max - xr.min) * plot.width();
    };
    // Painter y grows downwards, so the value is taken off the bottom edge: yr.min is drawn at the
    // bottom and yr.max at the top.
    auto py = [&](double y) {
        return plot.bottom() - (y - yr.min) / (yr.max - yr.min) * plot.height();
    };
    p.save();
    p.setPen(QPen(Qt::black, 0.5));
    p.setBrush(Qt::NoBrush);
    p.drawRect(plot);
    p.drawText(QRectF(area.left(), plot.top() - 2, labelW - 4, fm.height()),
               Qt::AlignRight | Qt::AlignTop, number(yr.max));
    p.drawText(QRectF(area.left(), plot.bottom() - fm.height(), labelW - 4, fm.height()),
               Qt::AlignRight | Qt::AlignBottom, number(yr.min));
    p.drawText(QRectF(plot.left(), plot.bottom() + 2, plot.width() / 2, fm.height()),
               Qt::AlignLeft | Qt::AlignTop, number(xr.min));
    p.drawText(QRectF(plot.center().x(), plot.bottom() + 2, plot.width() / 2, fm.height()),
               Qt::AlignRight | Qt::AlignTop, number(xr.max));
    // Points outside the ranges are mapped to positions outside the frame; the clip cuts them off
    // there. It is set after the labels, which lie outside the plot, and the restore at the end
    // lifts it again for whatever the caller draws next.
    p.setClipRect(plot);
    for (const GraphPlot& g : m.plots()) {
        if (g.kind == GraphPlot::Kind::Rect) {
            const RectPlot& r = g.rect;
            p.setPen(QPen(rgb(r.frameColor), 0.5));
            p.setBrush(rgb(r.fillColor));
            // QRectF takes the top left corner first, hence y1, the upper value, goes with x0 and
            // y0 with x1.
            p.drawRect(QRectF(QPointF(px(r.x0), py(r.y1)), QPointF(px(r.x1), py(r.y0))));
            continue;
        }
        // Only points that have both coordinates are drawn: 5 x values and 3 y values give 3
        // points. With none there is no x[0] to start the path from, so the plot is skipped.
        const std::size_t n = std::min(g.xy.x.size(), g.xy.y.size());
        if (n == 0) continue;
        QPainterPath path(QPointF(px(g.xy.x[0]), py(g.xy.y[0])));
        for (std::size_t i = 1; i < n; ++i) path.lineTo(px(g.xy.x[i]), py(g.xy.y[i]));
        p.setPen(QPen(rgb(g.xy.color), 1.0));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
    p.restore();
}

QImage graphImage(const GraphModel& m) {
    QImage img(720, 260, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    drawGraph(p, QRectF(0, 0, img.width(), img.height()), m);
    // Painting has to be finished before the image is handed out, as the painter works on img
    // itself.
    p.end();
    return img;
}

// Text from the report goes through here before it enters the HTML. Quote marks are escaped too,
// so the result also fits inside an attribute such as alt.
QString escape(const std::string& s) {
    return q(s).toHtmlEscaped();
}

QByteArray html(const Report& r) {
    // One arg() call fills both places of %1, the title and the h1. A percent sign followed by a
    // digit in the style text would be taken for a placeholder as well.
    QString out =
        QStringLiteral(
            "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<title>%1</title>\n"
            "<style>body{font-family:sans-serif;margin:2em}table{border-collapse:collapse;"
            "margin:0.5em 0}td,th{border:1px solid #999;padding:2px 6px;text-align:left}"
            "tr.diff td{background:#ffd8d8;font-weight:bold}img{border:1px solid #999}</style>\n"
            "</head><body>\n<h1>%1</h1>\n")
            .arg(escape(r.title));
    for (const ReportBlock& b : r.blocks) {
        switch (b.kind) {
        case ReportBlock::Kind::Heading:
            out += QStringLiteral("<h2>%1</h2>\n").arg(escape(b.text));
            break;
        case ReportBlock::Kind::Paragraph:
            // Escaping comes first; the other way round the inserted <br> would itself be escaped
            // and shown as text.
            out += QStringLiteral("<p>%1</p>\n").arg(escape(b.text).replace('\n', "<br>"));
            break;
        case ReportBlock::Kind::Table: {
            out += QStringLiteral("<table>\n<tr>");
            for (const auto& h : b.table.header)
                out += QStringLiteral("<th>%1</th>").arg(escape(h));
            out += QStringLiteral("</tr>\n");
            for (std::size_t i = 0; i < b.table.rows.size(); ++i) {
                // The length test must come before the lookup, because marked may be shorter: with
                // 3 rows and marked = {true}, row 0 is marked and rows 1 and 2 are not.
                const bool marked = i < b.table.marked.size() && b.table.marked[i];
                out += marked ? QStringLiteral("<tr class=\"diff\">") : QStringLiteral("<tr>");
                for (const auto& c : b.table.rows[i])
                    out += QStringLiteral("<td>%1</td>").arg(escape(c));
                out += QStringLiteral("</tr>\n");
            }
            out += QStringLiteral("</table>\n");
            break;
        }
        case ReportBlock::Kind::Graph: {
            out += QStringLiteral("<h3>%1</h3>\n").arg(escape(b.text));
            const GraphModel* m = modelOf(b.panel, b.control);
            if (!m) {
                out += QStringLiteral("<p>(no graph)</p>\n");
                break;
            }
            // The picture is encoded in memory and embedded as base64, so the report stays a
            // single file that can be replaced in one step.
            QByteArray png;
            QBuffer buf(&png);
            buf.open(QIODevice::WriteOnly);
            graphImage(*m).save(&buf, "PNG");
            // Both values go into one arg() call, which does not look for placeholders in the
            // inserted text. With chained calls a caption containing "%2" would swallow the image
            // data.
            out += QStringLiteral("<p><img alt=\"%1\" src=\"data:image/png;base64,%2\"></p>\n")
                       .arg(escape(b.text), QString::fromLatin1(png.toBase64()));
            break;
        }
        }
    }
    out += QStringLiteral("</body></html>\n");
    return out.toUtf8();
}

// Lays the blocks out top to bottom, a new page where the next does not fit.
bool pdf(QIODevice* device, const Report& r, QString* why) {
    QPdfWriter w(device);
    w.setPageSize(QPageSize(QPageSize::A4));
    // At 72 dots per inch one painter unit is one point, so the sizes and gaps below are in
    // points. A4 less the 15 mm margins leaves about 510 by 757 of them.
    w.setResolution(72);
    w.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    w.setTitle(q(r.title));
    w.setCreator(QStringLiteral("KORVANT-Scope"));
    QPainter p;
    if (!p.begin(&w)) {
        *why = QStringLiteral("cannot draw the PDF");
        return false;
    }
    // Read only after page size, resolution and margins are set, since the writer's width and
    // height follow from these.
    const QRectF page(QPointF(0, 0), QSizeF(w.width(), w.height()));
    QFont body = p.font();
    body.setPointSizeF(9);
    // No ligatures: the PDF's text stays searchable as typed ("Offset", not "Oﬀset").
    body.setStyleStrategy(QFont::PreferNoShaping);
    QFont bold = body;
    bold.setBold(true);
    QFont h1 = bold, h2 = bold;
    h1.setPointSizeF(15);
    h2.setPointSizeF(12);
    double y = 0;
    // Starts a new page if h does not fit below y: on a page 757 high, y = 700 and h = 100 make
    // 800, so y goes back to 0. At y == 0 a new page would gain nothing, and a block higher than a
    // page would only leave a blank one before it.
    auto room = [&](double h) {
        if (y + h <= page.height() || y == 0) return;
        w.newPage();
        y = 0;
    };
    auto text = [&](const QString& t, const QFont& f, double gapAfter) {
        p.setFont(f);
        // Measured with the same font, width and wrapping as the drawing below, so the height
        // matches what is drawn. The 1e6 merely leaves the height open.
        const QRectF need = p.boundingRect(QRectF(0, 0, page.width(), 1e6), Qt::TextWordWrap, t);
        room(need.height());
        p.drawText(QRectF(0, y, page.width(), need.height()), Qt::TextWordWrap, t);
        y += need.height() + gapAfter;
    };
    text(q(r.title), h1, 8);
    for (const ReportBlock& b : r.blocks) {
        switch (b.kind) {
        case ReportBlock::Kind::Heading:
            // Extra space above a heading; it vanishes when text() has to start a new page,
            // because y is then reset.
            y += 6;
            text(q(b.text), h2, 4);
            break;
        case ReportBlock::Kind::Paragraph:
            text(q(b.text), body, 4);
            break;
        case ReportBlock::Kind::Table: {
            p.setFont(body);
            const QFontMetricsF fm(body);
            // At least one column, so that the width below is never divided by zero. The header
            // sets the count: 3 titles on a width of 510 give columns of 170, and cells beyond the
            // third are not drawn, whereas html() writes them all.
            const std::size_t cols = std::max<std::size_t>(1, b.table.header.size());
            const double cw = page.width() / static_cast<double>(cols);
            const double rh = fm.height() + 3;
            auto row = [&](const std::vector<std::string>& cells, bool header, bool marked) {
                room(rh);
                if (marked) p.fillRect(QRectF(0, y, page.width(), rh), QColor(255, 216, 216));
                p.setFont(header || marked ? bold : body);
                for (std::size_t c = 0; c < cells.size() && c < cols; ++c)
                    p.drawText(QRectF(c * cw + 2, y, cw - 4, rh), Qt::AlignLeft | Qt::AlignVCenter,
                               fm.elidedText(q(cells[c]), Qt::ElideRight, cw - 4));
                p.setPen(QPen(QColor(160, 160, 160), 0.5));
                p.drawLine(QPointF(0, y + rh), QPointF(page.width(), y + rh));
                // The grey pen was for the rule only; without this the text that follows would be
                // grey too.
                p.setPen(Qt::black);
                y += rh;
            };
            row(b.table.header, true, false);
            for (std::size_t i = 0; i < b.table.rows.size(); ++i)
                row(b.table.rows[i], false, i < b.table.marked.size() && b.table.marked[i]);
            y += 6;
            break;
        }
        case ReportBlock::Kind::Graph: {
            const double h = 190;
            p.setFont(bold);
            // Asks for the caption and the graph together, so a page break comes before the
            // caption and not between the two.
            room(h + 20);
            text(q(b.text), bold, 2);
            p.setFont(body);
            if (const GraphModel* m = modelOf(b.panel, b.control))
                drawGraph(p, QRectF(0, y, page.width(), h), *m);
            // The space is taken even when the control has no graph model, so the layout does not
            // depend on it.
            y += h + 8;
            break;
        }
        }
    }
    // Ending the painter writes the closing parts of the PDF to the device, so it has to happen
    // before WriteReport flushes the file.
    if (!p.end()) {
        *why = QStringLiteral("cannot finish the PDF");
        return false;
    }
    return true;
}

} // namespace

// QSaveFile writes to a temporary file beside the target, and commit() renames it into place, so
// the returns before that leave the target untouched. error must not be null; it is set only on
// failure.
bool WriteReport(const std::string& path, const Report& report, std::string* error) {
    QSaveFile file(q(path));
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString().toStdString();
        return false;
    }
    // The ending is compared in lower case: "Run.HTM" becomes HTML, "run.txt" a PDF.
    const QString lower = q(path).toLower();
    QString why;
    bool ok = true;
    if (lower.endsWith(QLatin1String(".html")) || lower.endsWith(QLatin1String(".htm"))) {
        const QByteArray text = html(report);
        ok = file.write(text) == text.size();
        if (!ok) why = file.errorString();
    } else {
        ok = pdf(&file, report, &why);
    }
    // On the disk before the name is switched, so a crash leaves the old file or the new.
    if (ok && !file.flush()) {
        ok = false;
        why = file.errorString();
    }
    // flush() only empties Qt's own buffer into the system; fsync waits until the system has put
    // the data on the disk. errno is read straight after, before another call can change it.
    if (ok && ::fsync(file.handle()) != 0) {
        ok = false;
        why = QString::fromLocal8Bit(std::strerror(errno));
    }
    if (!ok) {
        file.cancelWriting();
        *error = why.isEmpty() ? std::string("cannot write it") : why.toStdString();
        return false;
    }
    if (!file.commit()) {
        *error = file.errorString().toStdString();
        return false;
    }
    return true;
}

void SetReportMenuAction(std::function<void()> action) {
    menuAction() = std::move(action);
}

// Empty until an action is set, so test it first: calling an empty std::function throws.
const std::function<void()>& ReportMenuAction() {
    return menuAction();
}

void SetReportWriter(ReportWriter w) {
    writer() = std::move(w);
}

bool ReportWriterSet() {
    return static_cast<bool>(writer());
}

// Without a writer this fails with a message, so callers need not ask ReportWriterSet first. error
// must not be null.
bool CallReportWriter(const std::string& path, std::string* error) {
    if (!writer()) {
        *error = "no report to write";
        return false;
    }
    return writer()(path, error);
}

} // namespace platform
