// Negative results of the panel and control services (LoadPanel has its own -1, -2, -3).
#pragma once

enum UiErrorCode {
    UIE_FILE_MISSING = -1,  // DisplayImageFile: missing or unreadable file
    UIE_FILE_FORMAT = -2,   // DisplayImageFile: not a bitmap
    UIE_BAD_PANEL = -4,     // no panel with that handle
    UIE_BAD_CONTROL = -5,   // no control with that id on the panel
    UIE_BAD_VALUE = -6,     // the value does not fit the control (or a null pointer)
    UIE_BAD_ATTRIBUTE = -7, // the attribute does not apply to the control
};
