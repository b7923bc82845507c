// Includes GMime's C headers in a Qt translation unit: GLib names a struct field "signals",
// which Qt defines as a keyword macro, so the macro is set aside while they are read.
#pragma once

#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")
