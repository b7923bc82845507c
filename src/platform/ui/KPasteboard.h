// The pasteboard lives with the core layers, which run headless; the kit's code reaches it here.
#pragma once

#include "core/KPasteboard.h"
