// What plug-ins ask of the program during their calls: move to the trash, archive, mark read.
// Each request is carried out on the main thread by the program's own message commands (undoable
// as any other), and only for messages the asking call handed the plug-in: a plug-in cannot reach
// a message it was never given.
#pragma once

#include <QCborMap>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>

#include "model/ModelServices.h"

namespace skylark {

class SLPluginManager;

class PluginServiceRequests {
 public:
  static inline const QString kTrash = QStringLiteral("TrashMessages");
  static inline const QString kArchive = QStringLiteral("ArchiveMessages");
  static inline const QString kMarkRead = QStringLiteral("MarkAsReadMessages");
  static constexpr qsizetype kMaxMessages = 1000;

  struct Commands {
    std::function<LightModelPtr(qint64 account, qint64 row)> find;
    std::function<void(const QString& service, const QList<LightModelPtr>& messages)> run;
  };
  using Key = std::pair<qint64, qint64>;  // account, row id

  // The messages a request names ({"messages": [{"account", "idx"}…]}) that the asking call was
  // handed (its "message" and each of its "messages"), in the request's order, each once, at most
  // kMaxMessages.
  static QList<Key> allowed(const QCborMap& args, const QCborMap& callArgs);
  // Main thread. A known service with messages found runs; anything else is logged and dropped.
  static void carryOut(const Commands& commands, const QString& plugin, const QString& service, const QCborMap& args,
                       const QCborMap& callArgs);
  static void install(SLPluginManager& manager, Commands commands);
};

}  // namespace skylark
