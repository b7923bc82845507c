// The Undo bar's port over the outbox, and Edit ▸ Undo Send: the messages just sent from a
// composer, taken back while they wait out their send delay (the row goes back to a draft and the
// composer opens again with what it held), cancelled once they are on their way.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "app/outbox/AppOutbox.h"
#include "ui/list/UndoSendStrip.h"

namespace skylark {

class AppLogic;
class BodyLayoutController;

class AppUndoSend final : public UndoSendPort {
 public:
  struct Hooks {
    std::function<std::shared_ptr<AppOutbox>()> outbox;
    // The message taken back, a draft again: its composer opens with it (main thread).
    std::function<void(const LightModelPtr&)> reopen;
    // Set for a message window's bar: the quick replies it shows (those answering a message of
    // its conversation) and where one taken back goes: its editor, with the text as typed.
    std::function<bool(const AppOutbox::UndoOffer&)> quickReplies;
    std::function<void(const AppOutbox::UndoOffer&)> restoreReply;
  };
  explicit AppUndoSend(Hooks hooks) : hooks_(std::move(hooks)) {}

  QList<Offer> offers() const override;
  double now() const override;
  void undo(qint64 rowid, std::function<void(const QString& why)> done) override;
  void cancel(qint64 rowid, std::function<void(const QString& why)> done) override;
  void dismiss(qint64 rowid) override;

  // What Edit ▸ Undo takes back: the newest message still in its delay, when no change to
  // messages was filed in the operation history after it (`historyFiled`: the count now).
  std::optional<AppOutbox::UndoOffer> menuOffer(quint64 historyFiled) const;
  // Edit ▸ Undo Send: as the bar's Undo; a refusal is answered.
  void undoNewest(quint64 historyFiled, std::function<void(const QString& why)> done);

 private:
  // The offers the bar shows: messages from a composer, or for a message window the quick replies
  // of its conversation.
  QList<AppOutbox::UndoOffer> shown() const;
  std::optional<AppOutbox::UndoOffer> offer(qint64 rowid) const;

  Hooks hooks_;
};

// The port over the running controller's outbox, reopening through its composer commands.
std::shared_ptr<AppUndoSend> makeAppUndoSend(const std::weak_ptr<AppLogic>& logic);
// A message window's port: the quick replies typed in its conversation, each taken back into its
// editor there (the outbox row goes, the text comes back).
std::shared_ptr<AppUndoSend> makeQuickReplyUndoSend(const std::weak_ptr<AppLogic>& logic,
                                                    const std::weak_ptr<BodyLayoutController>& conversation);

}  // namespace skylark
