// What the rest of the platform asks of the marks (ui_marks.cpp).
#pragma once

class QWidget;

namespace platform {
// Whether the control has an edit not yet sent; `isWatched` says whether it is watched at all.
bool isUnsentEdit(const QWidget* w, bool* isWatched);
// A dimmed state asked for a locked control is kept for when it is unlocked: true when the
// control is locked (and nothing else must change now).
bool lockWanted(QWidget* w, bool dimmed);
// The program set the control's value (with its signals blocked).
void noteValueSet(QWidget* w);
// Test support: forgets every mark and lock.
void resetMarks();
} // namespace platform
