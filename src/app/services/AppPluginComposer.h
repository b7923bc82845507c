// The plug-ins in the composer's header: the items of its plug-in menu, declared in the plug-ins'
// metadata so listing them calls no host, and the switches each plug-in shows for the message
// being written, asked once when the header is filled (all plug-ins at once, the whole question
// within kViewLimitMs). A switch's state belongs to its message: the plug-in is told it in each
// of its calls about that composer, and the send hook is told it for that message by its
// Message-ID. Each plug-in sees only its own switches.
#pragma once

#include <QCborMap>
#include <QHash>
#include <QList>
#include <QString>

#include <deque>
#include <memory>

#include "composer/ComposerController.h"

namespace skylark {

class SLPluginManager;

class PluginComposerHooks {
 public:
  static inline const QString kMenuHook = QStringLiteral("slpMenuComposerItem:");
  static inline const QString kViewHook = QStringLiteral("slpPileComposerView:");
  static constexpr int kViewLimitMs = 1000;
  static constexpr qsizetype kMaxToggles = 4, kMaxTitle = 40, kMaxSentMessages = 200;
  using State = ComposerController::Ports::PluginState;

  explicit PluginComposerHooks(std::weak_ptr<SLPluginManager> manager) : manager_(std::move(manager)) {}

  // The composer's ports over this object (held weakly by them).
  static ComposerController::Ports::Plugins portsFor(const std::shared_ptr<PluginComposerHooks>& hooks);

  QStringList menuTitles() const;
  void choose(int index, const State& state) const;
  void toggles(const State& state, std::function<void(QList<PluginToggle>)> done, int limitMs = kViewLimitMs) const;
  // The switches of a message handed to the outbox, kept (the latest kMaxSentMessages) until it
  // goes out.
  void sending(const State& state);
  // What the send hook's plug-in is told of the message's composer: {"toggles": {id: on}} of its
  // own switches; empty when it showed none for that message.
  QCborMap composerOfSent(const QString& messageId, const QString& plugin) const;

  // {"type", "mode", "subject", "toggles": {id: on}} with the plug-in's own switches only.
  static QCborMap snapshotOf(const State& state, const QString& plugin);
  // A plug-in's answer to the view hook as switches: [{"id", "title", "on"}…], at most
  // kMaxToggles, titles as plain text cut to kMaxTitle; anything else gives none.
  static QList<PluginToggle> togglesFrom(const QString& plugin, const QString& name, const QCborValue& answer);

 private:
  std::weak_ptr<SLPluginManager> manager_;
  QHash<QString, QList<PluginToggle>> sent_;
  std::deque<QString> sentOrder_;
};

}  // namespace skylark
