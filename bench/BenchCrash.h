// What the kill -9 benchmarks share: the logs a child writes line by line before each step's
// answer is acted on (the kernel keeps them across the kill), and the child launch of this same
// program with a flag, the run's folder and its number.
#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <map>
#include <string>

extern char** environ;

namespace skylark::bench {

inline void appendLine(const QString& path, const QString& line) {
  QFile f(path);
  if (f.open(QIODevice::Append)) {
    f.write((line + QLatin1Char('\n')).toUtf8());
    f.flush();
  }
}

inline QStringList lines(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// This program again as `self flag dir run`; its pid (-1 when it could not start).
inline pid_t spawnSelf(const char* flag, const QString& dir, int run) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string d = dir.toStdString(), r = std::to_string(run);
  char* args[] = {const_cast<char*>(self.c_str()), const_cast<char*>(flag), const_cast<char*>(d.c_str()),
                  const_cast<char*>(r.c_str()), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, args, environ) != 0) return -1;
  return pid;
}

// Run `run`'s first child (`self --child dir run`) left to work for `ms`, then killed with SIGKILL,
// this child by its own id, and waited for; false (and said so) when it did not start.
inline bool childKilledAfter(const QString& dir, int run, int ms) {
  const pid_t child = spawnSelf("--child", dir, run);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  if (child <= 0) {
    std::fprintf(stderr, "run %d: the child did not start\n", run);
    return false;
  }
  kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

// Each outbox row's stored state in the Local.db at `dbPath`, by the row's column `key` as text
// (its idx or its messageId).
inline std::map<QString, qint64> outboxStates(const QString& dbPath, const char* key) {
  std::map<QString, qint64> out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(QFile::encodeName(dbPath).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return out;
  sqlite3_stmt* st = nullptr;
  const std::string sql = std::string("SELECT ") + key + ", sendingStatus FROM Local";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK)
    while (sqlite3_step(st) == SQLITE_ROW)
      out[QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)))] = sqlite3_column_int64(st, 1);
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

}  // namespace skylark::bench
