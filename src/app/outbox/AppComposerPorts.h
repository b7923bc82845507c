// What a composer window is given by the program: the outbox's draft face, the identity rules'
// world as the registry and the preferences stand, the composers' data folder, and "Send and
// Archive", which archives the answered conversation once the outbox says the reply was sent.
#pragma once

#include <QHash>
#include <QString>

#include <memory>
#include <mutex>

#include "app/logic/ScriptedHandover.h"
#include "composer/ComposerController.h"

namespace skylark {

class AppLogic;
class AppOutbox;

// The replies sent with "Send and Archive", by Message-ID, until the outbox says each was sent.
class SendAndArchive {
 public:
  void expect(qint64 accRowId, const QString& messageId, const std::shared_ptr<LightModel>& answered);
  // The outbox's "sent" (any thread): the answered conversation goes to the archive, once.
  void sent(const std::shared_ptr<LightModel>& local, const std::weak_ptr<AppLogic>& logic);
  qsizetype waiting() const;

 private:
  mutable std::mutex mutex_;
  QHash<QString, std::shared_ptr<LightModel>> answered_;
};

// The outbox's draft calls behind the composer's port.
class AppComposerOutbox final : public ComposerOutbox {
 public:
  explicit AppComposerOutbox(std::weak_ptr<AppOutbox> outbox) : outbox_(std::move(outbox)) {}
  void saveDraft(DraftSnapshot snapshot, std::function<void(DraftSaved)> done) override;
  void uploadDraft(DraftSnapshot snapshot, std::function<void(DraftSaved)> done) override;
  void discardDraft(qint64 rowid, bool serverCopy, std::function<void(Error)> done) override;
  void loadDraft(qint64 rowid, std::function<void(std::optional<DraftSnapshot>, Error)> done) override;
  void sendDraft(OutgoingMessage message, qint64 draftRowid, std::function<void(Error)> done) override;

 private:
  std::weak_ptr<AppOutbox> outbox_;
};

// The companion's direct send: the message it prepared, from the identity, enters the outbox as
// a type-6 message (no stored draft). Its files are read off the main thread; what the enqueue
// answers shows in the outbox's row, a refusal in `told`.
std::function<Error(const AccountNameMail&, const std::shared_ptr<LightModel>&)> directSendPort(
    std::weak_ptr<AppOutbox> outbox, std::function<void(const QString&)> told);
// The outgoing message of a direct send, its files read (blocks on the disk).
std::optional<OutgoingMessage> directMessage(const AccountNameMail& identity, const std::shared_ptr<LightModel>& local, Error* error);

// The identity rules' world as the registry, the account bar and the preferences stand now.
ReplyWorld replyWorldNow(const std::weak_ptr<AppLogic>& logic);

// A script's hand-over: composers through the entry points, sends through the outbox at once.
ScriptedHandover::Hooks scriptedHandoverHooks(const std::weak_ptr<AppLogic>& logic);

// A new composer's ports from the controller as it stands.
ComposerController::Ports composerPortsFor(const std::weak_ptr<AppLogic>& logic, const std::shared_ptr<ComposerOutbox>& outbox,
                                           const std::shared_ptr<SendAndArchive>& archive);

}  // namespace skylark
