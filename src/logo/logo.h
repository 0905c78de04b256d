// The brand header on the main panel.
#pragma once

void ShowInfoText(int textId, int backgroundColor, int textColor, const char* text, int left,
                  int top, int pointSize);
void ShowLogo(int variant);
