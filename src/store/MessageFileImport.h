// The account-side entry for a dropped message file (".eml" or ".emlx"): reads it, takes out the
// message an ".emlx" file wraps, and hands the bytes to the account's back end.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

#include "model/ModelServices.h"

namespace skylark {

class MessageFileImport {
 public:
  // The back end's own import of one message into the folder (appended, created or stored);
  // true when it took the message.
  using ImportData = std::function<bool(const QByteArray& data, const FolderPtr& folder)>;

  // True when the file gave a message and the back end took it.
  static bool ImportPath(const QString& path, const FolderPtr& folder, const ImportData& importData);
  // The message bytes of the file: an ".emlx" file (any letter case) holds a first line with the
  // message's length in bytes, then exactly that many bytes of message, then a property list
  // that is not part of it. Nothing for an unreadable file, an ".emlx" without such a line, or
  // one shorter than its count says. Any other file is the message as it is.
  static std::optional<QByteArray> NormalizeEmlx(const QString& path);
  // The same on bytes already read.
  static std::optional<QByteArray> MessageOfEmlx(const QByteArray& file);
};

}  // namespace skylark
