// Where console lines go: the system log (syslog) by default, or a sink a test installs to read them.
// Every component that writes a line straight to the log, and the logger itself, goes through here.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>

namespace skylark {

// Severity of one console line; maps onto syslog priorities.
enum class LogPriority { Debug, Info, Warning, Error };

class LogSink {
 public:
  virtual ~LogSink() = default;
  // Called from any thread; one call is one whole line.
  virtual void write(LogPriority priority, const QString& line) = 0;
};

// syslog(3) under the program's name; also echoes to stderr as the platform's console call does.
class SyslogSink : public LogSink {
 public:
  explicit SyslogSink(bool echoToStderr = true);
  void write(LogPriority priority, const QString& line) override;

 private:
  std::mutex mutex_;
  bool echo_;
};

// Keeps every line in memory; for tests and for the log window's own copy.
class MemoryLogSink : public LogSink {
 public:
  void write(LogPriority priority, const QString& line) override;
  QStringList lines() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  QStringList lines_;
};

// The sink in force (a SyslogSink until someone installs another).
std::shared_ptr<LogSink> currentLogSink();
// Installs a sink and returns the one it replaced; nullptr restores the system log.
std::shared_ptr<LogSink> setLogSink(std::shared_ptr<LogSink> sink);

// Writes one line to the sink in force.
void ConsoleWrite(LogPriority priority, const QString& line);
// The "[WORD] text" lines that components write without the logger: "DEBUG" for progress,
// "***ERROR***" for failures.
void SystemLog(const QString& word, const QString& text);
inline const QString kLogWordDebug = QStringLiteral("DEBUG");
inline const QString kLogWordError = QStringLiteral("***ERROR***");

// Installs a sink for the life of a scope and puts the previous one back; tests use it.
class ScopedLogSink {
 public:
  explicit ScopedLogSink(std::shared_ptr<LogSink> sink) : previous_(setLogSink(std::move(sink))) {}
  ~ScopedLogSink() { setLogSink(previous_); }
  ScopedLogSink(const ScopedLogSink&) = delete;
  ScopedLogSink& operator=(const ScopedLogSink&) = delete;

 private:
  std::shared_ptr<LogSink> previous_;
};

}  // namespace skylark
