/*
 * Opening a file takes two child processes, one after the other: xdg-mime names the default
 * text/plain application, that name is resolved to a desktop file on disk, and gio launches the
 * desktop file with the document as its argument. Both children are set up by one helper, so they
 * share the same environment, time limit and output cap. A stage that fails returns its error at
 * once, and the later stages do not run.
 */
#include "platform/process/PlainTextOpener.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "platform/process/ProcessRunner.h"

namespace skylark {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("PlainTextOpener", text); }

Error failure(int code, const QString& text) { return Error(kSkylarkErrorDomain, code, text); }

// What xdg-mime and gio read to find and start the application, beside the usual variables.
ProcessCall callOf(const QString& program, const QStringList& arguments) {
  ProcessCall c;
  c.program = program;
  c.arguments = arguments;
  // These names are appended to the default list that a new ProcessCall already holds; assigning
  // instead would drop PATH and HOME.
  c.keepEnvironment << QStringLiteral("XDG_DATA_DIRS") << QStringLiteral("XDG_CONFIG_DIRS")
                    << QStringLiteral("XDG_CURRENT_DESKTOP") << QStringLiteral("XDG_SESSION_TYPE")
                    << QStringLiteral("XAUTHORITY");
  c.timeLimit = std::chrono::milliseconds(10'000);
  c.maxOutput = 64 * 1024;
  return c;
}

}  // namespace

QStringList PlainTextOpener::dataFolders() {
  QStringList folders;
  const QString home = qEnvironmentVariable("XDG_DATA_HOME");
  folders << (home.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : home);
  const QString system = qEnvironmentVariable("XDG_DATA_DIRS");
  // An unset variable and an empty one both read as empty here, so either gives the two standard
  // folders. The user's folder stays first, which gives it precedence in desktopFile.
  folders << (system.isEmpty() ? QStringList{QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")}
                               : system.split(QLatin1Char(':'), Qt::SkipEmptyParts));
  return folders;
}

QString PlainTextOpener::desktopFile(const QString& id, const QStringList& folders) {
  // The id is another program's output and becomes part of a path. A slash is refused here, before
  // the loop below puts in slashes of its own.
  if (!id.endsWith(QLatin1String(".desktop")) || id.contains(QLatin1Char('/')) || id.startsWith(QLatin1Char('.')) ||
      id.size() > 255)
    return {};
  // An id's dashes may stand for folders below applications ("kde-kwrite.desktop").
  QStringList names{id};
  // Dashes are replaced from the left and each stage is kept: "a-b-c.desktop" also yields
  // "a/b-c.desktop" and "a/b/c.desktop". Each turn removes one dash, so the loop ends.
  for (QString name = id; name.contains(QLatin1Char('-'));) {
    name.replace(name.indexOf(QLatin1Char('-')), 1, QLatin1Char('/'));
    names << name;
  }
  for (const QString& folder : folders)
    for (const QString& name : names) {
      const QFileInfo file(QDir(folder).filePath(QStringLiteral("applications/") + name));
      if (file.isFile()) return file.absoluteFilePath();
    }
  return {};
}

Error PlainTextOpener::open(const QString& path) {
  if (ProcessRunner::find(QStringLiteral("xdg-mime")).isEmpty())
    return failure(kErrorNoTool, tr("No plain-text application can be found: xdg-mime is not installed."));
  const ProcessOutcome query = ProcessRunner::run(callOf(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("text/plain")}));
  // Trimming first drops leading blank lines, so the section taken is the first line with text.
  const QString id = QString::fromUtf8(query.output).trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
  if (query.error || id.isEmpty())
    return failure(kErrorNoDefault, tr("The desktop names no application for plain text."));
  const QString desktop = desktopFile(id);
  if (desktop.isEmpty()) return failure(kErrorNotInstalled, tr("The plain-text application %1 is not installed.").arg(id));
  if (ProcessRunner::find(QStringLiteral("gio")).isEmpty())
    return failure(kErrorNoTool, tr("The plain-text application cannot be started: gio is not installed."));
  // The file as an argument of its own, after the end of gio's options; the application gio
  // starts stays once gio has ended.
  ProcessCall launchCall = callOf(QStringLiteral("gio"), {QStringLiteral("launch"), desktop, QStringLiteral("--"), QFileInfo(path).absoluteFilePath()});
  // Without this the runner kills the child's process group once gio exits, and an application
  // still in that group would end with it.
  launchCall.leaveStartedRunning = true;
  const ProcessOutcome launch = ProcessRunner::run(launchCall);
  if (launch.error) {
    const QString said = QString::fromUtf8(launch.errors).trimmed().left(300);
    return failure(kErrorLaunch, tr("The plain-text application could not be started%1").arg(said.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + said));
  }
  return {};
}

}  // namespace skylark
