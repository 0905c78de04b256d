#include "KORVANTScopeV301/callbacks.h"

void RegisterAutoTrackCallbacks() {}
