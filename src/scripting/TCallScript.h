// One call of a user's script: the handler and its parameters as JSON on the script's standard
// input, its answer as JSON on its standard output. The script runs as a process of its own (its
// own group, ended whole at its time limit), nothing waits on the main thread for it, and what it
// prints is bounded. A parameter of a kind the program does not know stops the call before
// anything runs.
#pragma once

#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QProcess;

namespace skylark {

// One parameter as the program hands it on: its kind names how it is written in the input.
struct ScriptParameter {
  enum class Kind { Text, Integer, Real, Boolean, Date, Record, List, Unknown };
  Kind kind = Kind::Unknown;
  QJsonValue value;  // Date: ISO 8601 text; Record: an object (a message snapshot); List: an array
};

struct ScriptAnswer {
  bool ok = false;
  QJsonValue value;  // the script's answer (null when it printed nothing)
  QString error;     // why the call failed, for the log of the rule's run
};

class TCallScript final : public QObject {
 public:
  static constexpr int kTimeLimitMs = 30000;
  static constexpr qint64 kMaxOutput = 1 << 20;
  static constexpr qint64 kMaxErrors = 64 * 1024;
  using Done = std::function<void(ScriptAnswer)>;

  // Starts the call; `done` runs once, on this thread's event loop.
  static void call(const QString& path, const QString& handler, const QList<ScriptParameter>& parameters, Done done,
                   int limitMs = kTimeLimitMs);

  // The input the script reads: {"handler": …, "parameters": […]}; empty with `error` filled for
  // a parameter of an unknown kind.
  static QByteArray input(const QString& handler, const QList<ScriptParameter>& parameters, QString* error);

 private:
  TCallScript(QString path, Done done) : path_(std::move(path)), done_(std::move(done)) {}
  void start(const QByteArray& input, int limitMs);
  void finish(ScriptAnswer answer);

  QString path_;
  Done done_;
  QProcess* process_ = nullptr;
  QByteArray out_, err_;
  bool overflow_ = false;
};

}  // namespace skylark
