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

enum class Kind { Option, Attach, Shared, Link, Other, File };

// Each argument by its index and what it is; after "--" nothing is an option.
template <class Visit>
void forEachArgument(const QStringList& arguments, Visit visit) {
  bool optionsEnded = false;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (!optionsEnded && argument == QLatin1String("--")) {
      optionsEnded = true;
      visit(i, Kind::Option);
      continue;
    }
    if (!optionsEnded && argument.startsWith(u'-')) {
      visit(i, argument == QLatin1String("--attach")   ? Kind::Attach
               : argument == QLatin1String("--shared") ? Kind::Shared
                                                       : Kind::Option);
      continue;
    }
    if (isLink(argument)) {
      visit(i, Kind::Link);
      continue;
    }
    // Web addresses and other URLs are not files; the program has nothing to do with them.
    if (argument.contains(QLatin1String("://")) && !argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
      visit(i, Kind::Other);
      continue;
    }
    visit(i, Kind::File);
  }
}

}  // namespace

LaunchArguments LaunchArguments::parse(const QStringList& arguments, const QString& workingDirectory) {
  LaunchArguments out;
  bool attaching = false, sharing = false;
  forEachArgument(arguments, [&](qsizetype i, Kind kind) {
    switch (kind) {
      case Kind::Attach: attaching = true; sharing = false; break;
      case Kind::Shared: sharing = true; attaching = false; break;
      case Kind::Option: if (arguments[i] != QLatin1String("--")) attaching = sharing = false; break;
      case Kind::Link: out.links.append(arguments[i]); break;
      case Kind::Other: break;
      case Kind::File:
        if (const QString path = localPath(arguments[i], workingDirectory); !path.isEmpty())
          (sharing ? out.shared : attaching ? out.attach : out.files).append(path);
        break;
    }
  });
  return out;
}

QStringList LaunchArguments::withAbsolutePaths(const QStringList& arguments, const QString& workingDirectory) {
  QStringList out = arguments;
  forEachArgument(arguments, [&](qsizetype i, Kind kind) {
    if (kind == Kind::File && !arguments[i].startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
      out[i] = localPath(arguments[i], workingDirectory);
  });
  return out;
}

}  // namespace skylark
