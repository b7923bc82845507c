// The send hook's chain: every enabled plug-in declaring it sees an outgoing message's bytes, in
// the plug-ins' order, each the one before's result. It fails closed: a crash, a time-out, a
// thrown error, an answer that cannot be read, or "replaced" without bytes stops the message with
// "The plug-in NAME failed: …"; only "nothing" (or a plain decline) passes the bytes on.
#pragma once

#include <QCborMap>
#include <QString>

#include <functional>
#include <memory>

#include "send/OutboxSendPass.h"

namespace skylark {

class SLPluginManager;

class PluginSendChain final : public OutboxSendPass {
 public:
  // A call's answer names what the plug-in did.
  static inline const QString kReplaced = QStringLiteral("replaced");
  static inline const QString kNothing = QStringLiteral("nothing");

  // `limitMs`: the longest the whole chain may take (the hook's own limit by default).
  explicit PluginSendChain(std::weak_ptr<SLPluginManager> manager, int limitMs = 0);

  bool active() const override;
  // Any thread but the manager's (it waits for the manager's thread, at most the limit).
  Error pass(const OutboxRow& row, const LightModelPtr& message, const QByteArray& data,
             std::optional<QByteArray>* replaced) override;

  // The same chain on the manager's thread, answering through `done` there; `pass` runs it.
  struct Outcome {
    Error error;
    std::optional<QByteArray> replaced;
  };
  void run(const QCborMap& args, const QByteArray& data, std::function<void(Outcome)> done) const;
  // What a plug-in is given beside the bytes: the message's sender, subject and Message-ID.
  static QCborMap snapshotOf(const OutboxRow& row, const LightModelPtr& message, const QByteArray& data);
  // What each plug-in is told of the message's composer ("composer" beside "message"), by the
  // message's Message-ID and the plug-in's id; manager's thread. Nothing is told when unset.
  using ComposerOf = std::function<QCborMap(const QString& messageId, const QString& plugin)>;
  void setComposerOf(ComposerOf composerOf) { composerOf_ = std::move(composerOf); }

 private:
  std::weak_ptr<SLPluginManager> manager_;
  int limitMs_;
  ComposerOf composerOf_;
};

}  // namespace skylark
