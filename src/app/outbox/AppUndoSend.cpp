// The Undo bar's port and Edit ▸ Undo Send.
#include "app/outbox/AppUndoSend.h"

#include "app/window/AppLogic.h"
#include "platform/ui/KWindow.h"
#include "app/logic/ComposerCommands.h"
#include "app/logic/EntryPoints.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "ui/reader/BodyLayoutController.h"
#include "ui/reader/QuickReplySession.h"

namespace skylark {

// The quickReplies hook decides which kind of offer this port handles. With it, only quick replies
// the hook accepts pass; without it, only messages from a composer do, so a quick reply never
// shows in the composer's bar. Offers without a model are dropped here, which lets the callers use
// o.model unchecked.
QList<AppOutbox::UndoOffer> AppUndoSend::shown() const {
  QList<AppOutbox::UndoOffer> out;
  const auto outbox = hooks_.outbox ? hooks_.outbox() : nullptr;
  if (!outbox) return out;
  for (const AppOutbox::UndoOffer& o : outbox->undoOffers()) {
    if (!o.model) continue;
    if (hooks_.quickReplies ? o.quickReply && o.answered && hooks_.quickReplies(o) : !o.quickReply) out << o;
  }
  return out;
}

// Searches the shown offers and not the outbox's whole list, so a port acts only on what its own
// bar can show.
std::optional<AppOutbox::UndoOffer> AppUndoSend::offer(qint64 rowid) const {
  for (const AppOutbox::UndoOffer& o : shown())
    if (o.rowid == rowid) return o;
  return std::nullopt;
}

QList<UndoSendPort::Offer> AppUndoSend::offers() const {
  QList<Offer> out;
  for (const AppOutbox::UndoOffer& o : shown()) out << Offer{o.rowid, o.model->subjectString(), o.sendAfter};
  return out;
}

double AppUndoSend::now() const {
  const auto outbox = hooks_.outbox ? hooks_.outbox() : nullptr;
  return outbox ? outbox->now() : 0;
}

// An empty answer means the message was taken back. The offer is copied before undoSend runs,
// because a successful undo removes it from the outbox, and the callbacks still need its model or
// its reply text.
void AppUndoSend::undo(qint64 rowid, std::function<void(const QString&)> done) {
  const auto outbox = hooks_.outbox ? hooks_.outbox() : nullptr;
  const auto o = offer(rowid);
  if (!outbox || !o) {
    if (done) done(AppOutbox::alreadySendingText());
    return;
  }
  if (o->quickReply) {
    std::weak_ptr<AppOutbox> weak = outbox;
    outbox->undoSend(rowid, [weak, restore = hooks_.restoreReply, offer = *o, done = std::move(done)](const QString& why) {
      const auto outbox = weak.lock();
      if (!why.isEmpty() || !outbox) {
        if (done) done(why);
        return;
      }
      // Its text goes back to its editor; the row, a draft no composer shows, goes.
      if (restore) restore(offer);
      // The row is discarded only after the text has been handed back to the editor. The caller is
      // answered once the discard is through, so an error there is reported as the result of the
      // undo.
      outbox->discardDraft(offer.rowid, false, [done](Error e) {
        if (done) done(e.ok() ? QString() : e.description);
      });
    });
    return;
  }
  outbox->undoSend(rowid, [reopen = hooks_.reopen, model = o->model, done = std::move(done)](const QString& why) {
    // A draft again, with what it held: its composer comes back with it.
    if (why.isEmpty() && reopen) reopen(model);
    if (done) done(why);
  });
}

// Unlike undo, a missing offer answers with an empty string: there is nothing left to cancel,
// which is not treated as a refusal.
void AppUndoSend::cancel(qint64 rowid, std::function<void(const QString&)> done) {
  const auto outbox = hooks_.outbox ? hooks_.outbox() : nullptr;
  const auto o = offer(rowid);
  if (!outbox || !o) {
    if (done) done(QString());
    return;
  }
  outbox->cancel({o->model}, std::move(done));
}

void AppUndoSend::dismiss(qint64 rowid) {
  if (const auto outbox = hooks_.outbox ? hooks_.outbox() : nullptr) outbox->dismissUndo(rowid);
}

// Offers are appended as messages are sent, so walking backwards meets the newest first. One
// already due or out of its delay is passed over and an older one may be found: at 100, a newest
// offer due at 98 is skipped and an older one due at 120 is considered. A history change filed
// after that offer ends the search instead of moving on to still older ones.
std::optional<AppOutbox::UndoOffer> AppUndoSend::menuOffer(quint64 historyFiled) const {
  const auto outbox = hooks_.outbox ? hooks_.outbox() : nullptr;
  if (!outbox) return std::nullopt;
  const double now = outbox->now();
  const QList<AppOutbox::UndoOffer> offers = shown();
  for (auto it = offers.crbegin(); it != offers.crend(); ++it) {
    // The live status on the message is checked besides the due time, since the row can leave its
    // delay while its offer is still listed.
    const DetailPtr d = it->model->_realExt();
    if (!d || d->sendingStatus.load() != 10 || it->sendAfter <= now) continue;
    // A change to messages filed after the send is what Undo takes back first.
    if (it->historyMark < historyFiled) return std::nullopt;
    return *it;
  }
  return std::nullopt;
}

// The choice is made anew at the moment of the command, as the delay may have run out since the
// menu was drawn.
void AppUndoSend::undoNewest(quint64 historyFiled, std::function<void(const QString&)> done) {
  const auto o = menuOffer(historyFiled);
  if (!o) {
    if (done) done(AppOutbox::alreadySendingText());
    return;
  }
  undo(o->rowid, std::move(done));
}

// Leaves quickReplies and restoreReply unset, which is what makes shown() pick the composer's
// messages. The controller is held weakly, so the hooks find no outbox and open no composer after
// it is gone.
std::shared_ptr<AppUndoSend> makeAppUndoSend(const std::weak_ptr<AppLogic>& logic) {
  AppUndoSend::Hooks hooks;
  hooks.outbox = [logic]() -> std::shared_ptr<AppOutbox> {
    const auto l = logic.lock();
    return l ? l->outbox() : nullptr;
  };
  hooks.reopen = [logic](const LightModelPtr& message) {
    const auto l = logic.lock();
    const auto entry = l ? l->entryPoints() : nullptr;
    if (const auto composer = entry ? entry->composer() : nullptr) composer->EditMessage(message, true);
  };
  return std::make_shared<AppUndoSend>(std::move(hooks));
}

std::shared_ptr<AppUndoSend> makeQuickReplyUndoSend(const std::weak_ptr<AppLogic>& logic,
                                                    const std::weak_ptr<BodyLayoutController>& conversation) {
  AppUndoSend::Hooks hooks;
  hooks.outbox = [logic]() -> std::shared_ptr<AppOutbox> {
    const auto l = logic.lock();
    return l ? l->outbox() : nullptr;
  };
  hooks.quickReplies = [conversation](const AppOutbox::UndoOffer& o) {
    const auto c = conversation.lock();
    // A negative row means the answered message is not in this conversation, so its quick reply
    // belongs to another window's bar.
    return c && o.answered && c->core().RowForMessage(*o.answered) >= 0;
  };
  hooks.restoreReply = [conversation](const AppOutbox::UndoOffer& o) {
    const auto c = conversation.lock();
    const qint64 row = c && o.answered ? c->core().RowForMessage(*o.answered) : -1;
    if (row < 0) return;
    const LightModelPtr shown = c->core().MessageForRow(row);
    // The conversation's own object for the message is preferred; the one kept in the offer stands
    // in when the row gives none.
    const LightModelPtr message = shown ? shown : o.answered;
    const MessageKey key = c->core().keyOfRow(row);
    QuickReplySession& session = c->quickReplyBook().sessionFor(key, message);
    // Type and text are put into the session before the editor is shown, so that it opens with
    // what was typed.
    session.setType(o.replyType);
    session.restore(o.replyText);
    QuickReplyRecord record;
    record.type = o.replyType;
    record.windowType = 3;
    // Showing toggles: an editor open again under the message closes first and reopens with it.
    const auto open = c->core().quickReply(key);
    if (open && open->isQuickReplying) c->quickReplyShow(message, record);
    c->quickReplyShow(message, record);
  };
  return std::make_shared<AppUndoSend>(std::move(hooks));
}

}  // namespace skylark
