// The default mail client through xdg-mime.
#include "core/DefaultClientHelper.h"
#include "core/LogSink.h"

#include <QProcess>
#include <QRegularExpression>

#include "platform/foundation/UserDefaults.h"

namespace skylark {

namespace {

const QString kXdgMime = QStringLiteral("xdg-mime");
const QString kDomain = QStringLiteral("com.skylark.defaultclient");
constexpr int kCommandTimeoutMs = 10000;

}  // namespace

CommandResult RunCommand(const QString& program, const QStringList& arguments) {
  CommandResult result;
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  process.setStandardInputFile(QProcess::nullDevice());
  process.start();
  if (!process.waitForStarted(kCommandTimeoutMs)) return result;
  result.started = true;
  if (!process.waitForFinished(kCommandTimeoutMs)) {
    process.kill();
    process.waitForFinished(1000);
    return result;
  }
  result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.output = process.readAllStandardOutput();
  return result;
}

DefaultClientHelper::DefaultClientHelper(CommandRunner runner, UserDefaults* defaults)
    : runner_(runner ? std::move(runner) : CommandRunner(RunCommand)), defaults_(defaults) {}

UserDefaults& DefaultClientHelper::defaults() const { return defaults_ ? *defaults_ : UserDefaults::standard(); }

bool DefaultClientHelper::IsDesktopFileId(const QString& id) {
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9._-]*\\.desktop$"));
  return pattern.match(id).hasMatch();
}

QString DefaultClientHelper::CurrentHandler() const {
  const CommandResult r = runner_(kXdgMime, {QStringLiteral("query"), QStringLiteral("default"), kMailtoType});
  if (!r.started || r.exitCode != 0) return QString();
  return QString::fromUtf8(r.output).trimmed();
}

bool DefaultClientHelper::IsDefault() const {
  const QString handler = CurrentHandler();
  return !handler.isEmpty() && handler == kDesktopFile;
}

QString DefaultClientHelper::RecordedHandler() const { return defaults().stringValue(kPreviousHandlerKey); }

Error DefaultClientHelper::SetHandler(const QString& desktopFile, const QString& mimeType) {
  const CommandResult r = runner_(kXdgMime, {QStringLiteral("default"), desktopFile, mimeType});
  if (!r.started) return Error(kDomain, 1, QStringLiteral("xdg-mime could not be run"));
  if (r.exitCode != 0)
    return Error(kDomain, 2, QStringLiteral("xdg-mime could not make %1 the handler of %2").arg(desktopFile, mimeType));
  return {};
}

Error DefaultClientHelper::BecomeDefault() {
  const QString current = CurrentHandler();
  // Only a handler we could hand back later is worth remembering; ours would restore nothing.
  if (current != kDesktopFile && IsDesktopFileId(current)) {
    // Not kept, the handler cannot be handed back later; becoming the default still goes on.
    if (const Error kept = defaults().setValue(kPreviousHandlerKey, current))
      SystemLog(kLogWordError, QStringLiteral("The previous mail handler was not kept: %1").arg(kept.description));
  }
  Error mailto = SetHandler(kDesktopFile, kMailtoType);
  Error eml = SetHandler(kDesktopFile, kMessageType);
  return mailto ? mailto : eml;
}

Error DefaultClientHelper::GiveUpDefault() {
  const QString previous = RecordedHandler();
  if (!IsDesktopFileId(previous) || previous == kDesktopFile)
    return Error(kDomain, 3, QStringLiteral("no earlier mail client is recorded"));
  return SetHandler(previous, kMailtoType);
}

}  // namespace skylark
