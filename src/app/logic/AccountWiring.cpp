// The accounts' neighbours over the controller: the sync's and the operations' calls routed to
// the notifier, the prefetch, the spam filter, the badge and the reloads, or to a named stand-in.
#include "app/logic/AccountWiring.h"

#include <future>

#include "accounts/AccountModel.h"
#include "app/logic/ImapContentCommands.h"
#include "app/logic/LogicCore.h"
#include "backends/exchange/account/ExchangeAccount.h"
#include "core/LogSink.h"
#include "core/PreferenceModel.h"
#include "model/FolderModel.h"
#include "platform/foundation/MainQueue.h"

namespace skylark {

namespace {

AccountModelPtr accountOf(const LightModelPtr& record) {
  // Null for a missing record, a record without an account and an account that is not an
  // AccountModel.
  return record ? std::dynamic_pointer_cast<AccountModel>(record->acc()) : nullptr;
}

// What a folder check, an older-mail pass or a message fetch found.
class AccountSyncNeighbours final : public ImapSyncNeighbours {
 public:
  AccountSyncNeighbours(std::weak_ptr<LogicCore> logic, const AccountWiring::Parts& parts) : logic_(std::move(logic)), parts_(parts) {}

  void RemoveLayoutMessages(const FolderPtr& folder, const QList<LightModelPtr>& records) override {
    // The list drops the rows first, then the history learns that these records went away without
    // an operation of its own.
    parts_.list->RemoveLayoutMessages(folder, records);
    parts_.history->MessagesRemovedElsewhere(records);
  }
  void AddLayoutMessages(const FolderPtr& folder, const QList<LightModelPtr>& records) override {
    parts_.list->AddLayoutMessages(folder, records);
  }
  void ReloadMessages(const QList<LightModelPtr>& records) override {
    // The controller is held weakly and locked for each call, so a sync that reports after the
    // controller has ended does nothing here instead of keeping it alive.
    if (const auto logic = logic_.lock()) logic->ReloadMessages(records);
  }
  void ReloadMessagesBody(const QList<LightModelPtr>& records) override {
    if (const auto logic = logic_.lock()) logic->ReloadMessagesBody(records);
  }
  void MarkMessages(const QList<LightModelPtr>& records, qint64 markCode, const FolderPtr& folder) override {
    parts_.history->MarkMessages(records, markCode, folder);
  }
  bool JudgesSpam(const FolderPtr& folder) override {
    return folder && SpamFiltering::Judges(std::dynamic_pointer_cast<AccountModel>(folder->acc()));
  }
  QList<LightModelPtr> FilterSpam(const QList<LightModelPtr>& records, const QList<QByteArray>& texts) override {
    // The account of the first record speaks for the whole batch, so a batch must hold the mail of
    // one account. The empty test comes first because first() may not be called on an empty list.
    return records.isEmpty() ? QList<LightModelPtr>{} : SpamFiltering::FilterSpam(accountOf(records.first()), records, texts);
  }
  void PrepareRules(const QList<LightModelPtr>& records, bool inbound, const FolderPtr& folder) override {
    parts_.rules->PrepareRules(records, inbound, folder);
  }
  void RulesCheckBegins(const FolderPtr& folder) override { parts_.rules->RulesCheckBegins(folder); }
  void RulesCheckEnds(const FolderPtr& folder) override { parts_.rules->RulesCheckEnds(folder); }
  QList<LightModelPtr> InOutboundRules(const QList<LightModelPtr>& records, bool inbound, const FolderPtr& folder) override {
    return parts_.rules->InOutboundRules(records, inbound, folder);
  }
  void Notify(const LightModelPtr& record) override { NewMailNotifier::Notify(accountOf(record), record); }
  // New INBOX mail's bodies of an account that does not download bodies: each its own download
  // on the account's pool, below the sync, so the excerpt is there before the user opens it.
  void PrefetchBodies(const FolderPtr&, const QList<LightModelPtr>& records) override {
    const auto logic = logic_.lock();
    if (!logic) return;
    for (const LightModelPtr& r : records) {
      // The empty function means that nobody waits for the result. A refused download is logged
      // and the loop goes on, so one message without a back end does not cost the others their
      // bodies; null records are passed over silently.
      if (r && !logic->imapContent().DownloadBody(r, {}, ImapContentCommands::kPrefetchPriority))
        SystemLog(kLogWordError, QStringLiteral("Prefetch: no IMAP back end for message %1").arg(r->rowid()));
    }
  }
  // The unread counts moved: the badges follow.
  void FolderCountChanged() override {
    if (const auto logic = logic_.lock()) logic->Dock();
  }
  void UidValidityChanged(const FolderPtr& folder) override { parts_.history->UidValidityChanged(folder); }

 private:
  const std::weak_ptr<LogicCore> logic_;
  // A copy of the struct, but of shared pointers: the neighbour works on the same part objects as
  // the wiring and keeps them alive by itself.
  const AccountWiring::Parts parts_;
};

// What carrying recorded operations and rule actions to the server asks of the program.
class AccountOperationNeighbours final : public ImapOperationNeighbours {
 public:
  // The history, list and rule calls below go straight to the parts and work without a controller;
  // ReloadMessages alone needs `logic_` to be alive.
  AccountOperationNeighbours(std::weak_ptr<LogicCore> logic, const AccountWiring::Parts& parts)
      : logic_(std::move(logic)), parts_(parts) {}

  void UpdateOpStatus(const OpModelPtr& op, qint64 status) override { parts_.history->UpdateOpStatus(op, status); }
  void UpdatePartiaCount(const OpModelPtr& op, qint64 count) override { parts_.history->UpdatePartiaCount(op, count); }
  void SaveProgressNow(const OpModelPtr& op) override { parts_.history->SaveProgressNow(op); }
  void Revert(const OpModelPtr& op) override { parts_.history->Revert(op); }
  FolderPtr GetRealSelectedFolderForMessage(const LightModelPtr& record) override {
    return parts_.list->GetRealSelectedFolderForMessage(record);
  }
  void AddLayoutMessages(const FolderPtr& folder, const QList<LightModelPtr>& records) override {
    parts_.list->AddLayoutMessages(folder, records);
  }
  void RemoveLayoutMessages(const FolderPtr& folder, const QList<LightModelPtr>& records) override {
    parts_.list->RemoveLayoutMessages(folder, records);
  }
  void ReloadMessages(const QList<LightModelPtr>& records) override {
    if (const auto logic = logic_.lock()) logic->ReloadMessages(records);
  }
  void SpecialMarkMessages(const QList<LightModelPtr>& records, qint64 mark, bool thread) override {
    parts_.history->SpecialMarkMessages(records, mark, thread);
  }
  bool TransfersRuleToOther(const QByteArray& data, const OpModelPtr& op, const ActionPrepareModel& prepared,
                            const std::function<void()>& meanwhile) override {
    return parts_.rules->TransfersRuleToOther(data, op, prepared, meanwhile);
  }

 private:
  const std::weak_ptr<LogicCore> logic_;
  const AccountWiring::Parts parts_;
};

// What a POP account's download found: routed as the IMAP sync's new mail is.
class AccountPopNeighbours final : public PopNeighbours {
 public:
  AccountPopNeighbours(std::weak_ptr<LogicCore> logic, const AccountWiring::Parts& parts) : logic_(std::move(logic)), parts_(parts) {}

  void AddLayoutMessages(const FolderPtr& folder, const QList<LightModelPtr>& records) override {
    parts_.list->AddLayoutMessages(folder, records);
  }
  void ReloadMessages(const QList<LightModelPtr>& records) override {
    parts_.history->MessagesRemovedElsewhere(records);
    if (const auto logic = logic_.lock()) logic->ReloadMessages(records);
  }
  QList<LightModelPtr> FilterSpam(const QList<LightModelPtr>& inserted) override {
    // As in the IMAP sync, the first record's account stands for the batch, and an empty batch
    // returns before first() is reached. No message texts are handed over here, unlike in the
    // sync's call.
    return inserted.isEmpty() ? QList<LightModelPtr>{} : SpamFiltering::FilterSpam(accountOf(inserted.first()), inserted);
  }
  QList<LightModelPtr> InOutboundRules(const QList<LightModelPtr>& records, bool inbound, const FolderPtr& folder) override {
    return parts_.rules->InOutboundRules(records, inbound, folder);
  }
  void Notify(const LightModelPtr& record) override { NewMailNotifier::Notify(accountOf(record), record); }
  void FolderCountChanged() override {
    if (const auto logic = logic_.lock()) logic->Dock();
  }

 private:
  const std::weak_ptr<LogicCore> logic_;
  const AccountWiring::Parts parts_;
};

// What the background prefetch reads of the program.
class LogicPrefetchSource final : public PrefetchSource {
 public:
  LogicPrefetchSource(std::weak_ptr<LogicCore> logic, const AccountWiring::Parts& parts) : logic_(std::move(logic)), parts_(parts) {}

  bool startedLogic() const override {
    const auto logic = logic_.lock();
    // The flag is read afresh at each call, and a controller that has ended counts as not started.
    return logic && logic->startedLogic.load();
  }
  bool mainWindowVisible() const override {
    const auto logic = logic_.lock();
    // Without a windows port the answer is false, the same as for a hidden application.
    return logic && logic->ports().windows && !logic->ports().windows->applicationHidden();
  }
  bool listReady() const override { return parts_.list->listReady(); }
  bool selectedFolderIsLocal() const override {
    const auto logic = logic_.lock();
    const FolderPtr folder = logic ? logic->selectedFolderx() : nullptr;
    // No selected folder answers false, so false does not prove that a server folder is selected.
    return folder && folder->isLocal();
  }
  bool showImages() const override {
    const auto logic = logic_.lock();
    const auto prefs = logic ? logic->prefs() : nullptr;
    return prefs && prefs->PrefShowImages();
  }
  QList<LightModelPtr> keyWindowConversation() const override { return parts_.list->keyWindowConversation(); }
  QList<LightModelPtr> selectedMessages() const override { return parts_.list->selectedMessages(); }
  QList<LightModelPtr> readingPaneConversation() const override { return parts_.list->readingPaneConversation(); }
  QList<LightModelPtr> visibleRowMessages() const override { return parts_.list->visibleRowMessages(); }
  bool accountStarted(const LightModel& message) const override {
    const auto account = std::dynamic_pointer_cast<AccountModel>(message.acc());
    return account && account->started();
  }
  Backend backendOf(const LightModel& message) const override {
    const auto account = std::dynamic_pointer_cast<AccountModel>(message.acc());
    // An account that is not an AccountModel counts as Other, as does one that is neither IMAP nor
    // Exchange; the IMAP test comes first.
    if (!account) return Backend::Other;
    if (account->isImap()) return Backend::Imap;
    return account->isExchange() ? Backend::Exchange : Backend::Other;
  }
  // Blocks the calling thread until the body is there or has failed; an empty Error means success.
  // It must not be called on a thread that the download needs for its completion, or the wait at
  // the end would never finish.
  Error fetchBody(const LightModelPtr& message, bool asked) override {
    const auto logic = logic_.lock();
    if (!logic) return Error(kSkylarkErrorDomain, 1, QStringLiteral("The program is ending"));
    // An Exchange message's body comes from its account, here on the prefetch's queue.
    if (const auto exchange = std::dynamic_pointer_cast<ExchangeAccount>(message ? message->acc() : nullptr)) {
      Error e;
      if (!exchange->FetchBody(message, &e)) return e;
      // The reload is posted to the main queue because this runs on the prefetch's queue. The
      // block takes a weak pointer and locks it again when it runs, so a reload still waiting does
      // not hold the controller, and one that comes too late is dropped.
      std::weak_ptr<LogicCore> weak = logic_;
      MainQueue::shared()->async([weak, message] {
        if (const auto self = weak.lock()) self->ReloadMessagesBody({message});
      });
      return {};
    }
    // The prefetch runs on its background queue; the download's completion comes exactly once.
    auto done = std::make_shared<std::promise<Error>>();
    // The promise is shared because std::function needs a copyable callable and a promise can only
    // be moved. The future is taken before the download starts, and set_value may run only once: a
    // second call would throw.
    std::future<Error> ended = done->get_future();
    // On false the function leaves without touching the future, since a completion that was never
    // accepted would leave get() waiting. `asked` only changes the priority, not the way the
    // result comes back.
    if (!logic->imapContent().DownloadBody(message, [done](const Error& e) { done->set_value(e); },
                                           asked ? ImapContentCommands::kAskedPriority : ImapContentCommands::kPrefetchPriority))
      return Error(kSkylarkErrorDomain, 1, QStringLiteral("No IMAP back end for the message"));
    // Waits with no time limit, so the return depends entirely on the completion being called, on
    // failure as well as on success.
    return ended.get();
  }
  bool searchIcon(const LightModelPtr& message) override { return parts_.pictures->searchIcon(message); }

 private:
  const std::weak_ptr<LogicCore> logic_;
  const AccountWiring::Parts parts_;
};

// Works for each kind of part because the cast goes across from the part's interface to Unbuilt at
// run time. A part whose object is not an Unbuilt gives null and adds no name, and so does an
// empty pointer.
template <class Part>
void addIfUnbuilt(QStringList& names, const std::shared_ptr<Part>& part) {
  if (const auto* stand = dynamic_cast<const Unbuilt*>(part.get())) names << stand->unbuiltName();
}

}  // namespace

AccountWiring::Parts AccountWiring::unbuiltParts() {
  Parts p;
  p.list = std::make_shared<NoMessageList>();
  p.rules = std::make_shared<NoRules>();
  p.history = std::make_shared<NoOperationHistory>();
  p.pictures = std::make_shared<NoSenderPictures>();
  p.spamBridge = std::make_shared<NoSpamFilterBridge>();
  p.spamMover = std::make_shared<NoSpamMover>();
  p.newMailHooks = std::make_shared<NoNewMailHooks>();
  return p;
}

// The parts must be filled before the neighbours are made: each neighbour copies `parts_` in its
// constructor, so a pointer still null at that moment would stay null in the copy and be
// dereferenced at the first call. `logic` arrives as a shared pointer, but the neighbours keep it
// weakly, so the wiring does not prolong its life.
AccountWiring::AccountWiring(const std::shared_ptr<LogicCore>& logic, Parts parts) : parts_(std::move(parts)) {
  // A part left out is a connection nobody made: said at once, never covered by a silent default.
  const Parts fallback = unbuiltParts();
  auto fill = [](auto& part, const auto& standIn, const char* what) {
    if (part) return;
    SystemLog(kLogWordError, QStringLiteral("The accounts' %1 was not given: a stand-in takes its place").arg(QLatin1String(what)));
    part = standIn;
  };
  fill(parts_.list, fallback.list, "message list");
  fill(parts_.rules, fallback.rules, "rules");
  fill(parts_.history, fallback.history, "operation history");
  fill(parts_.pictures, fallback.pictures, "sender pictures");
  // The spam filter, the spam mover and the new-mail hooks are not used by the four neighbours
  // made below; they are filled so that whoever reads them through parts() finds no null pointer.
  fill(parts_.spamBridge, fallback.spamBridge, "spam filter");
  fill(parts_.spamMover, fallback.spamMover, "spam mover");
  fill(parts_.newMailHooks, fallback.newMailHooks, "new-mail hooks");
  // All four neighbours get the same part objects, so the list and the history see the sync, the
  // operations and the POP downloads as one stream of calls.
  sync_ = std::make_shared<AccountSyncNeighbours>(logic, parts_);
  operations_ = std::make_shared<AccountOperationNeighbours>(logic, parts_);
  prefetch_ = std::make_shared<LogicPrefetchSource>(logic, parts_);
  pop_ = std::make_shared<AccountPopNeighbours>(logic, parts_);
}

QStringList AccountWiring::unbuilt() const {
  QStringList names;
  addIfUnbuilt(names, parts_.list);
  addIfUnbuilt(names, parts_.rules);
  addIfUnbuilt(names, parts_.history);
  addIfUnbuilt(names, parts_.pictures);
  addIfUnbuilt(names, parts_.spamBridge);
  addIfUnbuilt(names, parts_.spamMover);
  addIfUnbuilt(names, parts_.newMailHooks);
  return names;
}

}  // namespace skylark
