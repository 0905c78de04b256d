// The looks of --style, in a program of their own: a style is the whole application's.
#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyle>
#include <QToolTip>
#include <gtest/gtest.h>

#include "platform/desktop.h"

namespace {

// Draws the button into an image without showing it and takes a pixel in the middle of its width
// but above the middle of its height, at (40, 8) of 80 by 30.
QColor faceOf(QPushButton& b) {
    b.resize(80, 30);
    QImage img(b.size(), QImage::Format_RGB32);
    b.render(&img);
    return img.pixelColor(40, 8);
}

TEST(Styles, DarkIsLightTextOnDarkGroundsAndKeepsDimmedTextApart) {
    ASSERT_TRUE(platform::ApplyStyle("dark"));
    const QPalette p = QApplication::palette();
    EXPECT_LT(p.color(QPalette::Window).lightness(), 80);
    EXPECT_LT(p.color(QPalette::Base).lightness(), 80);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        EXPECT_GT(p.color(QPalette::Active, role).lightness(), 200) << role;
        const int dimmed = p.color(QPalette::Disabled, role).lightness();
        // Dimmed text has to lie between the ground and normal text: with a window lightness of 50
        // it must be over 90 and under 180, while active text is over 200.
        EXPECT_GT(dimmed, p.color(QPalette::Window).lightness() + 40) << role;
        EXPECT_LT(dimmed, 180) << role;
    }
    // Tool tips have a palette of their own in Qt, so the style has to set it besides the
    // application's.
    EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipText), p.color(QPalette::ToolTipText));

    // A toggle pressed in must be told from one standing out.
    QPushButton up, down;
    for (QPushButton* b : {&up, &down}) b->setCheckable(true);
    down.setChecked(true);
    const QColor a = faceOf(up), b = faceOf(down);
    // The differences of the three channels are added: greys of 60 and 85 are 75 apart and pass,
    // greys of 60 and 80 are exactly 60 apart and fail.
    const int distance = std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                         std::abs(a.blue() - b.blue());
    EXPECT_GT(distance, 60) << a.name().toStdString() << " " << b.name().toStdString();
}

TEST(Styles, LightIsFusionsOwnAndUnknownNamesAreRefused) {
    ASSERT_TRUE(platform::ApplyStyle("light"));
    // The style in use is a proxy around Fusion, so the name has to be asked of its base style.
    auto* proxy = qobject_cast<QProxyStyle*>(QApplication::style());
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->baseStyle()->name().toLower(), "fusion");
    EXPECT_GT(QApplication::palette().color(QPalette::Window).lightness(), 200);
    EXPECT_TRUE(platform::ApplyStyle("system"));
    EXPECT_FALSE(platform::ApplyStyle("neon"));
    EXPECT_EQ(platform::StyleNames(), (std::vector<std::string>{"system", "light", "dark"}));
}

} // namespace
