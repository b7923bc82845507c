// The command line read before any window system is touched: `--help` and `--version` answer and
// exit without a display, an unknown option is refused with exit code 2, and everything else
// (links, files, the life-cycle options, Qt's own options) is left to the launch.
#pragma once

#include <QString>
#include <QStringList>

namespace skylark {

struct CommandLine {
  enum class Action { Run, Help, Version, Error };

  Action action = Action::Run;
  // For Help and Version: what goes to standard output; for Error: what goes to standard error.
  QString text;

  // Exit code for an answer that ends the program before it starts (0, or 2 for an error).
  int exitCode() const { return action == Action::Error ? 2 : 0; }

  // `arguments` excludes the program's name.
  static CommandLine parse(const QStringList& arguments, const QString& programName, const QString& version);
  static QString usage(const QString& programName);
};

}  // namespace skylark
