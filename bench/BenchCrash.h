// What the kill -9 benchmarks share: the logs a child writes line by line before each step's
// answer is acted on (the kernel keeps them across the kill), and the child launch of this same
// program with a flag, the run's folder and its number.
#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include <spawn.h>

#include <filesystem>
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

}  // namespace skylark::bench
