// List controls (the port selector): their items are given at run time.
#pragma once

#include <cstddef>

int ClearListCtrl(int panel, int control);
// Inserts an item at index (-1: at the end). The control's value stays index + valueBase.
int InsertListItem(int panel, int control, int index, const char* label);
int GetNumListItems(int panel, int control, int* count);
// The tooltip of item `index` (counted from 0); an empty text removes it.
int SetListItemTooltip(int panel, int control, int index, const char* text);
// The tooltip text, cut to fit `size`; empty when the item has none.
int GetListItemTooltip(int panel, int control, int index, char* text, std::size_t size);
