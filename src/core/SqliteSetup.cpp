// The SQLite library's process-wide configuration.
#include "core/SqliteSetup.h"

#include <sqlite3.h>

#include <mutex>

namespace skylark {

void PrepareSqlite() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Refused (SQLITE_MISUSE) once the library has started: the statistics then stay on, which
    // costs speed only.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    sqlite3_initialize();
  });
}

}  // namespace skylark
