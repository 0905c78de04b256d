/*
 * Draws the header of the main panel for one of several brand variants held in a constant table.
 * ShowLogo finds the row by number, colours the header, places or hides the picture, and then
 * draws up to five text lines, each as a new text control on pHandle. The panel must therefore be
 * loaded, and the software name and version filled in, before the call.
 */
#include "logo/logo.h"

#include "common/state.h"
#include "panel_ids.h"
#include "platform/ui.h"

namespace {
constexpr int kWhite = 0xFFFFFF;
constexpr int kGrey = 0x808080;
constexpr int kBlue = 0x0080FF;

struct Line {
    const char* text; // nullptr: the line is not drawn
    int left, top, size;
};

struct Variant {
    int number;
    int decoration;
    const char* logo; // nullptr: the logo is hidden
    int logoLeft, logoTop;
    int background, textColor;
    Line company, telephone, web, name, version;
};

// Telephone and web lines are the brands' own; these are neutral placeholders.
constexpr const char* kPhone = "Tel. +49 (0) 000 000000-0";
constexpr const char* kWeb = "www.example.com";

constexpr Line kNone{nullptr, 0, 0, 0};
// The text here only marks the line as drawn; ShowLogo passes szSoftName and szSoftVersion as the
// words to show.
constexpr Line kShortName{"", 20, 20, 18};
constexpr Line kShortVersion{"", 170, 26, 11};

// The row is found by its number and not by its index, so numbers may have gaps: 4 is followed by
// 6, and 5 matches nothing and leaves the header as it is.
constexpr Variant kVariants[] = {
    {0, kWhite, nullptr, 0, 0, kWhite, kGrey, kNone, kNone, kNone, kShortName, kShortVersion},
    {1, kBlue, nullptr, 0, 0, kBlue, kWhite, kNone, kNone, kNone, kShortName, kShortVersion},
    {2,
     kBlue,
     "ob.bmp",
     300,
     10,
     kBlue,
     kWhite,
     {"Orbelin GmbH", 15, 10, 11},
     {kPhone, 15, 25, 11},
     {kWeb, 15, 40, 11},
     {"", 300, 35, 18},
     {"", 450, 40, 11}},
    {3, kWhite, "caldex.bmp", 470, 8, kWhite, kGrey, kNone, kNone, kNone, kShortName,
     kShortVersion},
    {4,
     kBlue,
     "vandrix.bmp",
     470,
     7,
     kBlue,
     kWhite,
     {"VANDRIX Sensor-GmbH", 15, 7, 11},
     {kPhone, 15, 22, 11},
     {kWeb, 15, 37, 11},
     {"", 220, 30, 18},
     {"", 370, 36, 11}},
    {6,
     kWhite,
     "meridan.bmp",
     470,
     7,
     kWhite,
     kGrey,
     {"MERIDAN Industrieelektronik-GmbH", 15, 7, 11},
     {kPhone, 15, 22, 11},
     {kWeb, 15, 37, 11},
     {"", 220, 30, 18},
     {"", 370, 36, 11}},
};

void draw(const Variant& v, const Line& line, const char* text) {
    // The test is on the table's line, not on the text argument, which for name and version comes
    // from outside the table.
    if (!line.text) return;
    ShowInfoText(0, v.background, v.textColor, text, line.left, line.top, line.size);
}
} // namespace

// Takes left before top, while NewCtrl takes top before left. The new control's id is not kept, so
// a later call adds another label instead of changing this one.
void ShowInfoText(int /*textId*/, int backgroundColor, int textColor, const char* text, int left,
                  int top, int pointSize) {
    const int id = NewCtrl(pHandle, CTRL_TEXT_MSG, "", top, left);
    if (id < 0) return;
    SetCtrlAttribute(pHandle, id, ATTR_TEXT_FONT, "NIApp");
    SetCtrlAttribute(pHandle, id, ATTR_TEXT_BGCOLOR, backgroundColor);
    SetCtrlAttribute(pHandle, id, ATTR_TEXT_COLOR, textColor);
    SetCtrlAttribute(pHandle, id, ATTR_TEXT_POINT_SIZE, pointSize);
    SetCtrlVal(pHandle, id, text);
}

void ShowLogo(int variant) {
    for (const Variant& v : kVariants) {
        if (v.number != variant) continue;
        SetCtrlAttribute(pHandle, PANEL_DECOHeader, ATTR_FRAME_COLOR, v.decoration);
        if (v.logo) {
            SetCtrlAttribute(pHandle, PANEL_PICTURELogo, ATTR_LEFT, v.logoLeft);
            SetCtrlAttribute(pHandle, PANEL_PICTURELogo, ATTR_TOP, v.logoTop);
            DisplayImageFile(pHandle, PANEL_PICTURELogo, v.logo);
        } else {
            SetCtrlAttribute(pHandle, PANEL_PICTURELogo, ATTR_VISIBLE, 0);
        }
        draw(v, v.company, v.company.text);
        draw(v, v.telephone, v.telephone.text);
        draw(v, v.web, v.web.text);
        draw(v, v.name, szSoftName.data());
        draw(v, v.version, szSoftVersion.data());
        return;
    }
}
