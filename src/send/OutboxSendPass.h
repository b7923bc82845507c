// The send plug-ins' pass over an outgoing message's bytes, just before they go out. What a
// plug-in puts in their place becomes the spool, so the server and the copy in Sent get the same
// bytes. It fails closed: any answer but the bytes or an explicit "nothing done" keeps the message.
#pragma once

#include <QByteArray>

#include <memory>
#include <optional>

#include "platform/foundation/Error.h"
#include "send/LocalController.h"

namespace skylark {

class OutboxSendPass {
 public:
  virtual ~OutboxSendPass() = default;
  // Whether any plug-in sees outgoing messages; with none the spool goes out as it was built.
  virtual bool active() const = 0;
  // On a transfer's worker; blocks at most the plug-ins' limits. `replaced` gets the new bytes,
  // or stays empty when every plug-in left them as they were. An error (its text names the
  // plug-in) stops the message.
  virtual Error pass(const OutboxRow& row, const LightModelPtr& message, const QByteArray& data,
                     std::optional<QByteArray>* replaced) = 0;
};

// The outbox without send plug-ins: the data goes out unchanged.
class NoSendPlugins final : public OutboxSendPass {
 public:
  bool active() const override { return false; }
  Error pass(const OutboxRow&, const LightModelPtr&, const QByteArray&, std::optional<QByteArray>*) override { return {}; }
};

namespace OutboxSendPasses {

// The record, beside the spool, of the bytes the plug-ins made: a retry of those same bytes is not
// handed to them a second time (a message encrypted twice), while a spool built again is.
inline const QString kPassedName = QStringLiteral(".plugins-passed");

// Runs the pass over the row's spool once. On replacement the spool is written again (durably,
// its size recorded) and `spool` maps the new bytes. An error leaves the spool as it was.
Error run(LocalController& store, OutboxSendPass& pass, const OutboxRow& row, const LightModelPtr& message,
          std::shared_ptr<LocalController::MappedSpool>& spool);

}  // namespace OutboxSendPasses

}  // namespace skylark
