// A share request: what `skylark --share FILE…` hands the program, made in the launching process
// before anything is forwarded. Each request has a folder of its own under the exchange folder's
// "Share" (so a second share never takes the first one's files): copies of the regular files
// named, and the text read from standard input. Folders, FIFOs and other non-files are refused
// at once with their reason; nothing waits for them.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace skylark {

struct ShareRequest {
  // The option that starts a share, and the one the launch forwards in its place.
  static inline const QString kShare = QStringLiteral("--share");
  static inline const QString kShared = QStringLiteral("--shared");
  // The text file of a request folder; a file of that name among the shared ones is renamed.
  static inline const QString kTextFile = QStringLiteral(".text");
  static constexpr qsizetype kMaxText = 1024 * 1024;

  QString folder;        // the request folder; empty when nothing could be made
  QStringList files;     // the copies, in the order named
  QStringList problems;  // one line per refused item, for standard error and the user

  // Makes the request folder under `shareRoot` (0700) and fills it. `text` becomes the body.
  static ShareRequest make(const QString& shareRoot, const QStringList& paths, const QByteArray& text);
  // The arguments with `--share FILE…` replaced by `--shared FOLDER` once the request is made.
  static QStringList forwarded(const QStringList& arguments, const QString& folder);
  // The files named after `option` (`--share` unless told) in a launch's arguments, up to the
  // next option, made absolute against `workingDirectory`.
  static QStringList named(const QStringList& arguments, const QString& workingDirectory, const QString& option = kShare);

  // The program's side: a request folder's files (sorted by name) and its text, when `folder` is
  // a request folder directly under `shareRoot`; nothing otherwise.
  struct Read {
    bool ok = false;
    QStringList files;
    QString text;
  };
  static Read read(const QString& folder, const QString& shareRoot);

  // Removes the request folders under `shareRoot` last changed before `before`: what a share or a
  // cancelled compose left. How many went.
  static int removeStale(const QString& shareRoot, const QDateTime& before);

  // "name.ext", else "name_1.ext", "name_2.ext", … whichever is free in `folder`.
  static QString freeName(const QString& folder, const QString& name);
};

}  // namespace skylark
