// Drops on the sidebar's tables, the part every section shares: messages dragged from our own
// message list, and message files dragged from other programs. Message data is taken only from a
// drag of this process carrying this run's token; dropped files must be local regular files
// under the size cap, opened without blocking (a FIFO named x.eml must not hang the import).
// An import runs off the main thread and ends with one notice naming every file that failed.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "ui/sidebar/SidebarLogic.h"

namespace skylark {

struct KDraggingInfo;

class SidebarDrop {
 public:
  static constexpr qint64 kMaxFileBytes = 50LL * 1024 * 1024;

  // The MIME type of dragged messages.
  static QString messagesType();
  // The data a drag of messages carries, sealed with this run's token.
  static QByteArray encodeMessages(const QList<DraggedMessage>& messages);
  // The dragged messages of an own drag; nothing for a foreign one or unreadable data. Entries
  // without a positive row id and account id, or without "folderuids", are left out.
  static std::optional<QList<DraggedMessage>> decodeMessages(const KDraggingInfo& info);
  static bool offersMessages(const KDraggingInfo& info);

  // The dropped local files that are message files (.eml, .emlx in any letter case).
  static QStringList messageFiles(const KDraggingInfo& info);
  static QStringList filterMessageFiles(const QStringList& paths);

  // The dropped paths an importer of trees takes: folders, message files, and files named "mbox",
  // ending in ".mbox" or without an extension (another program's folder files).
  static QStringList treePaths(const KDraggingInfo& info);
  static QStringList filterTreePaths(const QStringList& paths);

  // Reads one dropped file: a regular file under the cap, read without blocking; the reason otherwise.
  struct FileRead {
    QByteArray data;
    QString error;
  };
  static FileRead readMessageFile(const QString& path, qint64 cap = kMaxFileBytes);

  // Imports the files into the folder on a background queue: each file read and stored, then one
  // refresh of the folder, then (on the main queue) one notice listing the failures, and `done`
  // with them.
  static void importFiles(std::shared_ptr<SidebarLogic> logic, const FolderKey& folder, const QStringList& paths,
                          std::function<void(const QStringList& failures)> done = {});
  // The drop's files for the folder: whole trees where its account imports them (one notice with
  // the summary unless every message was added), else the message files one by one.
  static bool validFiles(const SidebarLogic& logic, const FolderKey& folder, const KDraggingInfo& info);
  static void importDropped(std::shared_ptr<SidebarLogic> logic, const FolderKey& folder, const KDraggingInfo& info,
                            std::function<void(const QStringList& failures)> done = {});
};

}  // namespace skylark
