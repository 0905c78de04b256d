// Whether the operator mode locks the writes now (KORVANTScopeV301/operator.h keeps it), for
// the pages below the entry that refuse a write while it does.
#pragma once

// Whether the writes are locked now.
bool WritesLocked();
// True, with the status line saying why, when `control` of `panel` must not act now.
bool RefusedInOperatorMode(int panel, int control);
