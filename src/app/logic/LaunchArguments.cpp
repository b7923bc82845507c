// Sorting a launch's arguments into links, files to open and files to attach.
#include "app/logic/LaunchArguments.h"

#include <QDir>
#include <QUrl>

namespace skylark {

namespace {

// A local path of a file argument; empty for a URL of another scheme.
QString localPath(const QString& argument, const QString& workingDirectory) {
  if (argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
    const QUrl url(argument);
    return url.isLocalFile() ? url.toLocalFile() : QString();
  }
  return QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(argument));
}

bool isLink(const QString& argument) {
  const qsizetype colon = argument.indexOf(u':');
  if (colon <= 0) return false;
  const QString scheme = argument.left(colon).toLower();
  return scheme == QLatin1String("mailto") || scheme == QLatin1String("skylark");
}

}  // namespace

LaunchArguments LaunchArguments::parse(const QStringList& arguments, const QString& workingDirectory) {
  LaunchArguments out;
  bool attaching = false;
  bool optionsEnded = false;
  for (const QString& argument : arguments) {
    if (!optionsEnded && argument == QLatin1String("--")) {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && argument == QLatin1String("--attach")) {
      attaching = true;
      continue;
    }
    if (!optionsEnded && argument.startsWith(u'-')) {
      attaching = false;
      continue;
    }
    if (isLink(argument)) {
      out.links.append(argument);
      continue;
    }
    // Web addresses and other URLs are not files; the program has nothing to do with them.
    if (argument.contains(QLatin1String("://")) && !argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) continue;
    const QString path = localPath(argument, workingDirectory);
    if (path.isEmpty()) continue;
    (attaching ? out.attach : out.files).append(path);
  }
  return out;
}

}  // namespace skylark
