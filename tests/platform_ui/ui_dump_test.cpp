/*
 * Checks the JSON picture that platform::panelToJson gives of a panel. The main panel is set up
 * through the ordinary control calls and dumped once, and each control is then looked up in that
 * dump by name.
 */
#include <QJsonArray>
#include <QJsonObject>

#include "ui_fixture.h"

using namespace uitest;

namespace {

class Dump : public UiTest {};

TEST_F(Dump, APanelShowsItsVisibilityAndEveryControl) {
    const int main = showMain();
    const int sub = LoadPanel(main, fixture("panels.ui").c_str(), kSubResource);
    SetCtrlVal(main, NEDITCount, 12);
    SetCtrlVal(main, NEDITGain, -2.5);
    SetCtrlVal(main, SWITCHMode, 1);
    SetCtrlVal(main, DROPMode, 2);
    // Dimming and hiding act on separate controls, so the two flags can be told apart: BTNGo must
    // stay visible while it is dimmed.
    SetCtrlAttribute(main, BTNGo, ATTR_DIMMED, 1);
    SetCtrlAttribute(main, TEXTNote, ATTR_VISIBLE, 0);

    const QJsonObject m = platform::panelToJson(main);
    EXPECT_TRUE(m["visible"].toBool());
    // The sub panel was loaded but not displayed, so it counts as invisible although its parent is
    // shown.
    EXPECT_FALSE(platform::panelToJson(sub)["visible"].toBool());
    const QJsonObject c = m["controls"].toObject();
    // MainCtrl runs from 2 to 21, which makes 20 controls.
    EXPECT_EQ(c.size(), 20); // every numbered control; plain labels are no controls

    EXPECT_EQ(c["NEDITCount"]["value"], QJsonValue(12));
    EXPECT_EQ(c["NEDITCount"]["label"], QJsonValue("Count"));
    EXPECT_EQ(c["NEDITGain"]["value"], QJsonValue(-2.5));
    // A control without a label has no "label" key at all, not an empty one.
    EXPECT_FALSE(c["NEDITGain"].toObject().contains("label"));
    EXPECT_EQ(c["SWITCHMode"]["value"], QJsonValue(1));
    EXPECT_EQ(c["SWITCHMode"]["on_text"], QJsonValue("Fast"));
    EXPECT_EQ(c["SWITCHMode"]["off_text"], QJsonValue("Slow"));
    EXPECT_EQ(c["DROPMode"]["value"], QJsonValue(2));
    EXPECT_EQ(c["DROPMode"]["items"], QJsonValue(QJsonArray{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(c["BTNGo"]["value"], QJsonValue(0));
    EXPECT_EQ(c["BTNGo"]["label"], QJsonValue("Go"));
    EXPECT_TRUE(c["BTNGo"]["dimmed"].toBool());
    EXPECT_TRUE(c["BTNGo"]["visible"].toBool());
    EXPECT_EQ(c["TEXTStatus"]["value"], QJsonValue("Ready"));
    EXPECT_FALSE(c["TEXTNote"]["visible"].toBool());
    EXPECT_TRUE(c["DECOBand"]["value"].isNull());
    EXPECT_TRUE(c.contains("GRAPHPlot"));
    // No panel has handle 99, and the answer is an empty object.
    EXPECT_TRUE(platform::panelToJson(99).isEmpty());
}

} // namespace
