// Running one script call.
#include "scripting/TCallScript.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/process/ProcessRunner.h"
#include "scripting/ScriptFolder.h"

namespace skylark {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("Scripts", text); }

// These names are what a script reads as "kind", so changing one breaks scripts. Null stands for a
// kind that has no name to give.
const char* kindName(ScriptParameter::Kind kind) {
  switch (kind) {
    case ScriptParameter::Kind::Text: return "text";
    case ScriptParameter::Kind::Integer: return "integer";
    case ScriptParameter::Kind::Real: return "real";
    case ScriptParameter::Kind::Boolean: return "boolean";
    case ScriptParameter::Kind::Date: return "date";
    case ScriptParameter::Kind::Record: return "record";
    case ScriptParameter::Kind::List: return "list";
    case ScriptParameter::Kind::Unknown: break;
  }
  return nullptr;
}

}  // namespace

// All or nothing: one parameter without a kind name gives an empty result and sets error. Handler
// "h" with the integer 5 becomes {"handler":"h","parameters":[{"kind":"integer","value":5}]}.
QByteArray TCallScript::input(const QString& handler, const QList<ScriptParameter>& parameters, QString* error) {
  QJsonArray list;
  for (const ScriptParameter& p : parameters) {
    const char* kind = kindName(p.kind);
    if (!kind) {
      if (error) *error = tr("A parameter of a kind scripts are not given; the script was not called.");
      return {};
    }
    QJsonObject one;
    one.insert(QStringLiteral("kind"), QLatin1String(kind));
    one.insert(QStringLiteral("value"), p.value);
    list.append(one);
  }
  QJsonObject root;
  root.insert(QStringLiteral("handler"), handler);
  root.insert(QStringLiteral("parameters"), list);
  return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

const std::shared_ptr<DispatchQueue>& TCallScript::queue() {
  // Threads of their own: a script that takes its 30 s holds none of the program's workers.
  static ThreadPool* pool = new ThreadPool(kAtOnce);
  // Made once, at the first call, and shared by all later ones. The pool is never deleted, so a
  // script still running at exit does not lose its threads.
  static const std::shared_ptr<DispatchQueue> queue =
      ConcurrentQueue::create(QStringLiteral("scripts"), QueuePriority::Default, kAtOnce, pool);
  return queue;
}

// The order of the tests matters: the specific causes come before the general error branch, which
// would otherwise swallow the start failures. A limit of 1500 ms is shown as 1.5 seconds.
ScriptAnswer TCallScript::answerOf(const QString& name, const ProcessOutcome& outcome, int limitMs) {
  if (outcome.outputCut) return {false, {}, tr("The script %1 printed more than 1 MB.").arg(name)};
  if (outcome.timedOut)
    return {false, {}, tr("The script %1 did not finish within %2 seconds.").arg(name).arg(limitMs / 1000.0)};
  if (outcome.error.code == ProcessRunner::kErrorNotFound || outcome.error.code == ProcessRunner::kErrorNotStarted)
    return {false, {}, tr("The script %1 could not be started.").arg(name)};
  if (outcome.error) {
    // Shows at most 500 characters of what the script wrote as errors; with none, the sentence
    // ends in a full stop. A negative exit status is shown as 128.
    const QString said = QString::fromUtf8(outcome.errors).trimmed().left(500);
    return {false, {}, tr("The script %1 ended with status %2%3").arg(name).arg(outcome.exitStatus >= 0 ? outcome.exitStatus : 128)
                           .arg(said.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + said)};
  }
  // Printing nothing, or only blanks, is a success with a null value.
  if (outcome.output.trimmed().isEmpty()) return {true, QJsonValue(), {}};
  // The answer is one JSON value; a bare value is wrapped so any JSON the script prints parses.
  QJsonParseError error;
  // The output 42 is parsed as [42] and gives 42, while 1,2 becomes an array of two and is refused
  // by the size test.
  const QJsonDocument doc = QJsonDocument::fromJson("[" + outcome.output + "]", &error);
  if (error.error != QJsonParseError::NoError || doc.array().size() != 1)
    return {false, {}, tr("The script %1 answered something that is not JSON.").arg(name)};
  return {true, doc.array().first(), {}};
}

// Returns without waiting for the script. The input is built on the caller's thread, the check and
// the run happen on queue(), and done is called through the main queue, for failures too.
void TCallScript::call(const QString& path, const QString& handler, const QList<ScriptParameter>& parameters, Done done,
                       int limitMs) {
  QString error;
  const QByteArray in = input(handler, parameters, &error);
  const QString name = QFileInfo(path).fileName();
  // Moves done out when called, so it can be used only once; each path below calls it once and
  // returns.
  auto answer = [done = std::move(done)](ScriptAnswer a) mutable {
    if (!a.ok) qWarning("scripts: %s", qPrintable(a.error));
    MainQueue::shared()->async([done = std::move(done), a = std::move(a)] { done(a); });
  };
  // The error text, not the empty input, is the sign that input() failed; nothing is queued then.
  if (!error.isEmpty()) return answer(ScriptAnswer{false, {}, error});
  queue()->async([path, name, in, limitMs, answer = std::move(answer)]() mutable {
    // Checked here, just before the start: the file may have changed since it was listed.
    if (const QString reason = ScriptFolder::unrunnableReason(path); !reason.isEmpty())
      return answer(ScriptAnswer{false, {}, tr("The script %1 cannot run: %2").arg(name, reason)});
    ProcessCall c;
    c.program = path;
    c.input = in;
    // The script starts in its own folder, so relative paths inside it do not depend on where the
    // program was started.
    c.workingFolder = QFileInfo(path).absolutePath();
    c.timeLimit = std::chrono::milliseconds(limitMs);
    c.maxOutput = kMaxOutput;
    c.maxErrors = kMaxErrors;
    answer(answerOf(name, ProcessRunner::run(c), limitMs));
  });
}

}  // namespace skylark
