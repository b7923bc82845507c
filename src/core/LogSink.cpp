// The system-log sink and the process-wide choice of sink.
#include "core/LogSink.h"

#include "core/LogMask.h"

#include <QCoreApplication>
#include <cstdio>
#include <syslog.h>

namespace skylark {

namespace {

// Both are never destroyed: the shared thread pool is never stopped, so a worker may still write
// a line while the process exits, after every static destructor has run.
std::mutex& sinkMutex() {
  static auto* m = new std::mutex;
  return *m;
}

std::shared_ptr<LogSink>& sinkSlot() {
  static auto* sink = new std::shared_ptr<LogSink>;
  return *sink;
}

int syslogPriority(LogPriority p) {
  switch (p) {
    case LogPriority::Debug: return LOG_DEBUG;
    case LogPriority::Info: return LOG_INFO;
    case LogPriority::Warning: return LOG_WARNING;
    case LogPriority::Error: return LOG_ERR;
  }
  return LOG_NOTICE;
}

}  // namespace

SyslogSink::SyslogSink(bool echoToStderr) : echo_(echoToStderr) {
  // The identity string must outlive every syslog call, hence static.
  static const QByteArray ident = QCoreApplication::applicationName().isEmpty()
                                      ? QByteArray("skylark")
                                      : QCoreApplication::applicationName().toUtf8();
  openlog(ident.constData(), LOG_PID, LOG_USER);
}

void SyslogSink::write(LogPriority priority, const QString& line) {
  const QByteArray bytes = line.toUtf8();
  std::lock_guard lock(mutex_);
  // "%s" so that a percent sign in the text is never read as a format.
  syslog(syslogPriority(priority), "%s", bytes.constData());
  if (echo_) {
    std::fprintf(stderr, "%s\n", bytes.constData());
  }
}

void MemoryLogSink::write(LogPriority, const QString& line) {
  std::lock_guard lock(mutex_);
  lines_.append(line);
}

QStringList MemoryLogSink::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

void MemoryLogSink::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

std::shared_ptr<LogSink> currentLogSink() {
  std::lock_guard lock(sinkMutex());
  auto& slot = sinkSlot();
  if (!slot) slot = std::make_shared<SyslogSink>();
  return slot;
}

std::shared_ptr<LogSink> setLogSink(std::shared_ptr<LogSink> sink) {
  std::lock_guard lock(sinkMutex());
  auto previous = std::move(sinkSlot());
  sinkSlot() = std::move(sink);
  return previous;
}

void ConsoleWrite(LogPriority priority, const QString& line) {
  // Every sink, the system log too, gets the line with its secrets masked.
  currentLogSink()->write(priority, MaskLogLine(line));
}

void SystemLog(const QString& word, const QString& text) {
  const LogPriority p = word == kLogWordError ? LogPriority::Error : LogPriority::Debug;
  ConsoleWrite(p, QStringLiteral("[%1] %2").arg(word, text));
}

}  // namespace skylark
