#pragma once

// Include in exactly one source of a test program that places calls on the SIP
// stack. Only the stack's own suppressions: zorv reads a call's record under the
// call's dialog lock, as the stack's own threads write it.
#include "PjprojectTsanSuppressions.h"
