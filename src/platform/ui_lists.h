// List controls (the port selector): their items are given at run time.
#pragma once

int ClearListCtrl(int panel, int control);
// Inserts an item at index (-1: at the end). The control's value stays index + valueBase.
int InsertListItem(int panel, int control, int index, const char* label);
int GetNumListItems(int panel, int control, int* count);
