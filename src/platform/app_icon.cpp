// The program's name for the desktop and its window icon.
#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

#include "platform/desktop.h"
#include "platform/internal.h"

namespace platform {
namespace {

// The icon of the menu entry (packaging/korvant-scope.svg), drawn on a 128-unit square: Qt
// renders SVG only with a plugin a plain installation lacks, so the window draws its own.
void paintIcon(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QLinearGradient panel(0, 6, 0, 122);
    panel.setColorAt(0, QColor(0x1f, 0x6f, 0xd1));
    panel.setColorAt(1, QColor(0x0b, 0x3a, 0x78));
    p.setBrush(panel);
    p.drawRoundedRect(QRectF(6, 6, 116, 116), 20, 20);
    const QColor light(0xe8, 0xee, 0xf7);
    p.setBrush(light);
    p.drawRoundedRect(QRectF(22, 16, 84, 12), 3, 3);
    QLinearGradient beam(0, 28, 0, 98);
    beam.setColorAt(0, QColor(0xff, 0x5a, 0x4f, 217));
    beam.setColorAt(1, QColor(0xff, 0x5a, 0x4f, 38));
    p.setBrush(beam);
    p.drawRect(QRectF(26, 28, 76, 70));
    p.setBrush(QColor(0x0b, 0x3a, 0x78, 191));
    p.drawRect(QRectF(54, 58, 20, 40));
    p.setBrush(QColor(0x20, 0x30, 0x40));
    p.drawRoundedRect(QRectF(52, 36, 24, 22), 3, 3);
    p.setBrush(light);
    p.drawRoundedRect(QRectF(22, 98, 84, 8), 2, 2);
    p.setBrush(Qt::NoBrush);
    QPen signal(QColor(0x7c, 0xf2, 0x9a), 4);
    signal.setJoinStyle(Qt::RoundJoin);
    signal.setCapStyle(Qt::RoundCap);
    p.setPen(signal);
    const QPointF line[] = {{24, 74}, {52, 74}, {54, 92}, {74, 92}, {76, 74}, {104, 74}};
    p.drawPolyline(line, 6);
    p.setPen(QPen(QColor(0xff, 0xd3, 0x4d), 2));
    p.drawLine(QPointF(53, 68), QPointF(53, 96));
    p.drawLine(QPointF(75, 68), QPointF(75, 96));
}

} // namespace

QIcon programIcon() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.scale(size / 128.0, size / 128.0);
        paintIcon(p);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void SetProgramIdentity() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    // The window's class (WM_CLASS on X11) and its app id on Wayland: the desktop entry's
    // StartupWMClass and file name, so that a dock ties the window to its launcher.
    QCoreApplication::setApplicationName(QString::fromLatin1(kProgramName));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopFileName));
    QGuiApplication::setWindowIcon(programIcon());
}

} // namespace platform
