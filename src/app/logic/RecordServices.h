// What the message and folder records ask of the running program: the selection, the registry,
// the attachment commands, the clipboard and the colour table (the records' application side),
// and the folders' application side (selection, registry, list, badge, colours). Answered by the
// controller while it lives, as for "none" once it has gone. The contacts book and the outbox
// are not built: they are named stand-ins here, so a record asking them is visible in the log.
#pragma once

#include "app/logic/UnbuiltNeighbours.h"
#include <atomic>
#include <functional>
#include <memory>

#include "model/FolderServices.h"
#include "model/ModelServices.h"

namespace skylark {

class LogicCore;

// The colours of the colour table the records ask for.
enum class RecordColor { PostHigh, PostMedium, PostLow, Icon, White };

class LogicRecordServices final : public ModelApplication, public FolderServices {
 public:
  struct Hooks {
    // A colour of the colour table, which lives with the look above the controller; unset: none.
    std::function<QColor(RecordColor)> color;
    // A new message to the address (the composer's entry point); unset logs that nothing opens.
    std::function<void(const AddressPtr&)> newMessageTo;
    // Takes the records' rows out of the message list.
    std::function<void(const QList<LightModelPtr>&)> removeRows;
    // The account's drafts in the outbox, as Drafts lists them (any thread; waits on nothing).
    // Unset: none.
    std::function<LocalDrafts(const ModelAccount&)> localDrafts;
  };

  LogicRecordServices(std::weak_ptr<LogicCore> logic, Hooks hooks);


  // ---- The records' application side ----
  FolderPtr selectedFolderx() override;
  LightModelPtr MessageForRowIdAccId(qint64 rowid, qint64 accId) override;
  AccountPtr GetModelForIdAll(qint64 accId) override;
  AccountPtr GetModelForMailWithAliases(const QString& mail) override;
  void OpenAttachment(const AttachmentPtr& attachment) override;
  void DownloadAttachment(const AttachmentPtr& attachment) override;
  void SaveAttachment(const AttachmentPtr& attachment) override;
  void SaveAllAttachmentMessage(const LightModelPtr& lm) override;
  void ShowInFinder(const QString& path) override;
  void QuickLook(const QString& path) override;
  bool ConfirmOpenExecutable(const AttachmentPtr& attachment) override;
  void NewWindowMessageForAddress(const AddressPtr& address) override;
  void CopyToPasteboard(const QString& text) override;
  QColor postHigh() override;
  QColor postMedium() override;
  QColor postLow() override;

  // ---- The folders' application side ----
  std::shared_ptr<FolderModel> GetRealSelectedFolderForAccount(const std::shared_ptr<FolderAccount>& account) override;
  std::shared_ptr<FolderModel> FolderForRowIdAccId(qint64 rowid, qint64 accId) override;
  void Dock() override;
  std::shared_ptr<FolderAccount> GetSpecialAllAccount() override;
  QList<std::shared_ptr<FolderAccount>> RealAccountsWithLocalPartyUnified() override;
  void RemoveLayoutMessages(const QList<std::shared_ptr<LightModel>>& records) override;
  QColor iconColor() override;
  QColor whiteColor() override;
  LocalDrafts LocalDraftsOf(const std::shared_ptr<FolderAccount>& account) override;

 private:
  std::weak_ptr<LogicCore> logic_;
  QColor colorOf(RecordColor which) const { return hooks_.color ? hooks_.color(which) : QColor(); }
  Hooks hooks_;
};

// The contacts book is not built: no address is found in it, nothing is added, no picture comes
// from it. The first request of each kind is logged.
class UnbuiltContacts final : public ModelContacts, public Unbuilt {
 public:
  QString unbuiltName() const override { return QStringLiteral("contacts"); }
  AddressPtr AddressForMailDb(const QString& mail) override;
  void AddContacts(const QList<AddressPtr>& addresses, const QString& accountMail) override;
  QImage GetIconForMail(const QString& mail) override;
  std::optional<QImage> GetIconForMessageCached(const LightModelPtr& lm, qint64 theme) override;

 private:
  std::atomic<bool> toldAdd_{false};
};

// The outbox is not built: local drafts and queued messages cannot be kept; each write fails
// (and is logged), so a caller reports it instead of believing the message stored.
class UnbuiltOutbox final : public OutboxStore, public Unbuilt {
 public:
  QString unbuiltName() const override { return QStringLiteral("outbox"); }
  bool AddLocal(const LightModelPtr& lm) override;
  bool UpdateLocal(const LightModelPtr& lm) override;
  std::optional<QVariantMap> ExtendLocal(const LightModel& lm) override;
  bool UpdateLocalSending(const QList<LightModelPtr>& list, qint64 sending) override;
};

}  // namespace skylark
