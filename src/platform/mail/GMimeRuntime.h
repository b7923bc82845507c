// One-time start of the GMime library, shared by the parser and the builder of this layer.
#pragma once

namespace skylark {

// Initialises GMime exactly once per process; safe to call from any thread, as often as wanted.
void ensureGMimeInitialised();

}  // namespace skylark
