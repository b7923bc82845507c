// One call of a user's script: the handler and its parameters as JSON on the script's standard
// input, its answer as JSON on its standard output. The script runs through `ProcessRunner` on a
// queue of the scripts' own (at most four at once, so a slow script never holds the program's
// workers): its own group, ended whole at its time limit, a clean environment, bounded output.
// Whether it may run is checked on that queue just before it starts, never on the main thread.
// A parameter of a kind the program does not know stops the call before anything runs.
#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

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

class DispatchQueue;
struct ProcessOutcome;

class TCallScript final {
 public:
  static constexpr int kAtOnce = 4;
  static constexpr int kTimeLimitMs = 30000;
  static constexpr qint64 kMaxOutput = 1 << 20;
  static constexpr qint64 kMaxErrors = 64 * 1024;
  using Done = std::function<void(ScriptAnswer)>;

  // Starts the call and returns at once; `done` runs once, on the main thread's event loop.
  static void call(const QString& path, const QString& handler, const QList<ScriptParameter>& parameters, Done done,
                   int limitMs = kTimeLimitMs);

  // The input the script reads: {"handler": …, "parameters": […]}; empty with `error` filled for
  // a parameter of an unknown kind.
  static QByteArray input(const QString& handler, const QList<ScriptParameter>& parameters, QString* error);

  // The answer a finished run gives, its texts naming the script by `name`.
  static ScriptAnswer answerOf(const QString& name, const ProcessOutcome& outcome, int limitMs);
  // The scripts' own queue.
  static const std::shared_ptr<DispatchQueue>& queue();
};

}  // namespace skylark
