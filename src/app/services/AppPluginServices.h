// What plug-ins ask of the program during their calls: move to the trash, archive, mark read, open
// in a reader window, reply, forward. Each request is carried out on the main thread by the
// program's own message commands (undoable as any other), and only for messages the asking call
// handed the plug-in: a plug-in cannot reach a message it was never given.
// What plug-ins may read while their call waits: the selected messages (which then count as handed
// to that call), the real accounts, an account's folders, and the avatar of a handed message. Each
// answer is a snapshot, bounded in count and size.
#pragma once

#include <QCborArray>
#include <QCborMap>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "model/ModelServices.h"
#include "plugins/framework/SLPlugin.h"

namespace skylark {

class SLPluginManager;

class PluginServiceRequests {
 public:
  static inline const QString kTrash = QStringLiteral("TrashMessages");
  static inline const QString kArchive = QStringLiteral("ArchiveMessages");
  static inline const QString kMarkRead = QStringLiteral("MarkAsReadMessages");
  static inline const QString kOpen = QStringLiteral("OpenReaderMessages");
  static inline const QString kReply = QStringLiteral("ReplyMessages");
  static inline const QString kForward = QStringLiteral("ForwardMessages");
  static inline const QString kSelected = QStringLiteral("SelectedMessages");
  static inline const QString kAccounts = QStringLiteral("Accounts");
  static inline const QString kFolders = QStringLiteral("Folders");
  static inline const QString kOrderedFolders = QStringLiteral("OrderedFoldersWithStandardFirst");
  static inline const QString kImage = QStringLiteral("MessageImage");
  static constexpr qsizetype kMaxMessages = 1000;
  // One request opens at most this many windows (readers or composers).
  static constexpr qsizetype kMaxWindows = 10;
  static constexpr qsizetype kMaxAccounts = 200, kMaxFolders = 5000;
  static constexpr qsizetype kMaxImageBytes = 512 * 1024;

  struct Folder {
    qint64 idx = 0;
    QString name, displayName;
  };
  struct Account {
    qint64 idx = 0;
    QString mail, name;
  };
  struct Commands {
    std::function<LightModelPtr(qint64 account, qint64 row)> find;
    std::function<void(const QString& service, const QList<LightModelPtr>& messages)> run;
    // The messages selected in the message list, in row order.
    std::function<QList<LightModelPtr>()> selected;
    std::function<QList<Account>()> accounts;
    // Nothing when no real account has that row id.
    std::function<std::optional<QList<Folder>>(qint64 account, bool standardFirst)> folders;
    // Nothing when pictures are turned off or none is known.
    std::function<std::optional<QImage>(const LightModelPtr& message)> avatar;
  };
  using Key = std::pair<qint64, qint64>;  // account, row id

  // The messages a request names ({"messages": [{"account", "idx"}…]}) that the asking call was
  // handed (its "message" and each of its "messages"), in the request's order, each once, at most
  // kMaxMessages.
  static QList<Key> allowed(const QCborMap& args, const QCborMap& callArgs);
  // Main thread. A known service with messages found runs; anything else is logged and dropped.
  static void carryOut(const Commands& commands, const QString& plugin, const QString& service, const QCborMap& args,
                       const QCborMap& callArgs);
  // Main thread. The answer to a question: a list of snapshots, or the avatar as PNG bytes.
  // Anything unknown or not found is declined; `handed` gets the messages the answer gives.
  static PluginAnswer answer(const Commands& commands, const QString& plugin, const QString& service, const QCborMap& args,
                             const QCborMap& callArgs, QCborArray* handed);
  static void install(SLPluginManager& manager, Commands commands);
};

}  // namespace skylark
