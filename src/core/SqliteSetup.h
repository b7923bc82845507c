// The process-wide set-up of the SQLite library, made once before the first connection opens.
#pragma once

namespace skylark {

// Turns off SQLite's memory statistics: with them every allocation of every connection takes one
// global mutex, so the intake's connection and the search index's waited on each other for
// each row. Nothing here reads the statistics or sets a heap limit. Safe to call from any thread,
// any number of times; only the first call before the library starts has an effect.
void PrepareSqlite();

}  // namespace skylark
