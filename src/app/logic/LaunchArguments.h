// What a launch's arguments ask for: links to follow ("mailto:", "skylark:"), files to open
// (paths, or file URLs as the desktop's %U hands them over) and files to attach to a new message
// (`--attach FILE…`). Other options belong to the life cycle and are left out here.
#pragma once

#include <QStringList>

namespace skylark {

struct LaunchArguments {
  QStringList links;
  QStringList files;
  QStringList attach;
  // Request folders made by `--share` (`--shared FOLDER`): a new message with their files and text.
  QStringList shared;

  bool empty() const { return links.isEmpty() && files.isEmpty() && attach.isEmpty() && shared.isEmpty(); }
  // The arguments after the program's name.
  static LaunchArguments parse(const QStringList& arguments, const QString& workingDirectory);
  // The arguments with every relative file path made absolute against `workingDirectory`:
  // what a later launch forwards is read by a program started elsewhere.
  static QStringList withAbsolutePaths(const QStringList& arguments, const QString& workingDirectory);
};

}  // namespace skylark
