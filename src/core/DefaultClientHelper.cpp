// The default mail client through xdg-mime.
#include "core/DefaultClientHelper.h"
#include "core/LogSink.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <atomic>

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"

namespace skylark {

namespace {

// Runs xdg-mime through the injected runner to read or change the handler of mail links and
// message files. Each query or change passes through run(), which blocks its caller until the tool
// ends or times out. Becoming the default stores the previous handler in the user defaults; giving
// it up reads that record and either hands the mail links back or edits mimeapps.list directly.
// Failures come back as an Error in one domain, with a code for each kind.
const QString kXdgMime = QStringLiteral("xdg-mime");
const QString kDomain = QStringLiteral("com.skylark.defaultclient");
constexpr int kCommandTimeoutMs = 10000;
// A mimeapps.list larger than this is not ours to rewrite.
constexpr qint64 kMimeAppsLimit = 1 << 20;
std::atomic<int> mainThreadRunCount{0};

}  // namespace

// Tells three outcomes apart: not started, started without a usable exit code (-1), and finished
// with the tool's own code. It can block for both full timeouts, plus a second after a kill.
CommandResult RunCommand(const QString& program, const QStringList& arguments) {
  CommandResult result;
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  // A child that reads its input meets end of file at once instead of waiting for a terminal.
  process.setStandardInputFile(QProcess::nullDevice());
  process.start();
  if (!process.waitForStarted(kCommandTimeoutMs)) return result;
  result.started = true;
  // On a timeout exitCode keeps its initial -1, so callers that test for 0 see a failure.
  if (!process.waitForFinished(kCommandTimeoutMs)) {
    process.kill();
    process.waitForFinished(1000);
    return result;
  }
  result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.output = process.readAllStandardOutput();
  return result;
}

// An empty runner falls back to RunCommand, so run() always has something to call. The defaults
// pointer is not owned and must outlive the helper.
DefaultClientHelper::DefaultClientHelper(CommandRunner runner, UserDefaults* defaults)
    : runner_(runner ? std::move(runner) : CommandRunner(RunCommand)), defaults_(defaults) {}

UserDefaults& DefaultClientHelper::defaults() const { return defaults_ ? *defaults_ : UserDefaults::standard(); }

// The first character may not be a dash, so xdg-mime cannot take the id for an option:
// "mail.desktop" passes, "-x.desktop" and "a/b.desktop" do not.
bool DefaultClientHelper::IsDesktopFileId(const QString& id) {
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9._-]*\\.desktop$"));
  return pattern.match(id).hasMatch();
}

int DefaultClientHelper::mainThreadRuns() { return mainThreadRunCount.load(); }

CommandResult DefaultClientHelper::run(const QStringList& arguments) const {
  if (MainQueue::isMainThread()) mainThreadRunCount.fetch_add(1);
  return runner_(kXdgMime, arguments);
}

QString DefaultClientHelper::CurrentHandler() const {
  const CommandResult r = run({QStringLiteral("query"), QStringLiteral("default"), kMailtoType});
  if (!r.started || r.exitCode != 0) return QString();
  return QString::fromUtf8(r.output).trimmed();
}

bool DefaultClientHelper::IsDefault() const {
  const QString handler = CurrentHandler();
  return !handler.isEmpty() && handler == kDesktopFile;
}

QString DefaultClientHelper::RecordedHandler() const { return defaults().stringValue(kPreviousHandlerKey); }

// A crash or timeout arrives here as exit code -1 and is reported as code 2, like a refusal by the
// tool; code 1 means it never started.
Error DefaultClientHelper::SetHandler(const QString& desktopFile, const QString& mimeType) {
  const CommandResult r = run({QStringLiteral("default"), desktopFile, mimeType});
  if (!r.started) return Error(kDomain, 1, QStringLiteral("xdg-mime could not be run"));
  if (r.exitCode != 0)
    return Error(kDomain, 2, QStringLiteral("xdg-mime could not make %1 the handler of %2").arg(desktopFile, mimeType));
  return {};
}

Error DefaultClientHelper::BecomeDefault() {
  // Asked before the switch, since afterwards the answer would be our own file.
  const QString current = CurrentHandler();
  // Only a handler we could hand back later is worth remembering; ours would restore nothing.
  if (current != kDesktopFile && IsDesktopFileId(current)) {
    // Not kept, the handler cannot be handed back later; becoming the default still goes on.
    if (const Error kept = defaults().setValue(kPreviousHandlerKey, current))
      SystemLog(kLogWordError, QStringLiteral("The previous mail handler was not kept: %1").arg(kept.description));
  }
  // Both types are attempted even when the first fails; the mailto error is the one returned if
  // both do.
  Error mailto = SetHandler(kDesktopFile, kMailtoType);
  Error eml = SetHandler(kDesktopFile, kMessageType);
  return mailto ? mailto : eml;
}

Error DefaultClientHelper::GiveUpDefault() {
  const QString previous = RecordedHandler();
  // The record is checked again because it comes from stored settings. An empty one fails the
  // pattern too, so "nothing recorded" also ends in RemoveOwnDefaults.
  if (!IsDesktopFileId(previous) || previous == kDesktopFile) return RemoveOwnDefaults();
  return SetHandler(previous, kMailtoType);
}

Error DefaultClientHelper::RemoveOwnDefaults() {
  const QString folder =
      configFolder_.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) : configFolder_;
  if (folder.isEmpty()) return Error(kDomain, 4, QStringLiteral("the desktop names no configuration folder"));
  const QString path = QDir(folder).filePath(QStringLiteral("mimeapps.list"));
  QFile in(path);
  if (!in.exists()) return {};
  if (in.size() > kMimeAppsLimit) return Error(kDomain, 5, QStringLiteral("%1 is too large to rewrite").arg(path));
  if (!in.open(QIODevice::ReadOnly)) return Error(kDomain, 6, QStringLiteral("cannot read %1: %2").arg(path, in.errorString()));
  const QStringList lines = QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'));
  in.close();
  QStringList out;
  bool inDefaults = false, changed = false;
  for (const QString& line : lines) {
    const QString t = line.trimmed();
    // Every section header resets the flag, so the same keys under other sections stay untouched.
    if (t.startsWith(QLatin1Char('['))) inDefaults = t == QStringLiteral("[Default Applications]");
    const qsizetype eq = t.indexOf(QLatin1Char('='));
    const QString key = eq > 0 ? t.left(eq).trimmed() : QString();
    if (inDefaults && (key == kMailtoType || key == kMessageType)) {
      QStringList apps = t.mid(eq + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
      // With "x-scheme-handler/mailto=skylark.desktop;other.desktop;" the line becomes
      // "x-scheme-handler/mailto=other.desktop;". If ours was the only entry, the whole line is
      // dropped.
      if (apps.removeAll(kDesktopFile) > 0) {
        changed = true;
        if (!apps.isEmpty()) out << key + QLatin1Char('=') + apps.join(QLatin1Char(';')) + QLatin1Char(';');
        continue;
      }
    }
    out << line;
  }
  if (!changed) return {};
  // QSaveFile writes to a temporary file and replaces the real one only in commit(), so a failed
  // write leaves the old list in place.
  QSaveFile file(path);
  const QByteArray bytes = out.join(QLatin1Char('\n')).toUtf8();
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    return Error(kDomain, 7, QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
  return {};
}

}  // namespace skylark
