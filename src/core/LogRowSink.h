// Where the logger's stored rows go: the log store the composition root installs (none until
// then, and then nothing is stored).
#pragma once

#include <QString>

namespace skylark {

// One stored line: its launch (session), level, operation code, time in seconds since 1970, the
// account it names, the program's version and the text, its secrets masked.
struct LogRow {
  qint64 sessionx = 0;
  qint64 typex = 0;
  qint64 codex = 0;
  qint64 datex = 0;
  QString accx;
  QString versionx;
  QString logx;
};

class LogRowSink {
 public:
  virtual ~LogRowSink() = default;
  // Called from any thread; queues the row and returns at once.
  virtual void append(LogRow row) = 0;
};

}  // namespace skylark
