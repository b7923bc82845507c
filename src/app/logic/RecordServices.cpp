// The records' and folders' neighbours in the running program.
#include "app/logic/RecordServices.h"

#include "accounts/AccountModel.h"
#include "accounts/AccountsController.h"
#include "app/logic/AttachmentCommands.h"
#include "app/logic/LogicCore.h"
#include "core/LogController.h"
#include "core/QuillDispatch.h"
#include "model/LightModel.h"

namespace skylark {

namespace {

AccountModelPtr asAccount(const std::shared_ptr<FolderAccount>& account) {
  return std::dynamic_pointer_cast<AccountModel>(account);
}

void logOnce(std::atomic<bool>& told, const QString& line) {
  if (!told.exchange(true)) LogController::sharedcontroller().LogInfo(line, nullptr);
}

}  // namespace

LogicRecordServices::LogicRecordServices(std::weak_ptr<LogicCore> logic, Hooks hooks)
    : logic_(std::move(logic)), hooks_(std::move(hooks)) {}

// ---- The records' application side ----

FolderPtr LogicRecordServices::selectedFolderx() {
  const auto logic = logic_.lock();
  return logic ? logic->selectedFolderx() : nullptr;
}

LightModelPtr LogicRecordServices::MessageForRowIdAccId(qint64 rowid, qint64 accId) {
  const auto logic = logic_.lock();
  return logic ? logic->MessageForRowIdAccId(rowid, accId) : nullptr;
}

AccountPtr LogicRecordServices::GetModelForIdAll(qint64 accId) {
  const auto logic = logic_.lock();
  const auto registry = logic ? logic->accounts() : nullptr;
  return registry ? registry->GetModelForIdAll(accId) : nullptr;
}

AccountPtr LogicRecordServices::GetModelForMailWithAliases(const QString& mail) {
  const auto logic = logic_.lock();
  const auto registry = logic ? logic->accounts() : nullptr;
  if (!registry) return nullptr;
  const AccountsController::MailMatch match = registry->GetModelForMailWithAliases(mail);
  return match.account ? match.account : match.owner;
}

void LogicRecordServices::OpenAttachment(const AttachmentPtr& attachment) {
  if (const auto logic = logic_.lock()) logic->attachmentCommands().OpenAttachment(attachment);
}

void LogicRecordServices::DownloadAttachment(const AttachmentPtr& attachment) {
  if (const auto logic = logic_.lock()) logic->attachmentCommands().DownloadAttachment(attachment);
}

void LogicRecordServices::SaveAttachment(const AttachmentPtr& attachment) {
  if (const auto logic = logic_.lock()) logic->attachmentCommands().SaveAttachment(attachment);
}

void LogicRecordServices::SaveAllAttachmentMessage(const LightModelPtr& lm) {
  if (const auto logic = logic_.lock()) logic->attachmentCommands().SaveAllAttachmentMessage(lm);
}

void LogicRecordServices::ShowInFinder(const QString& path) {
  if (const auto logic = logic_.lock()) logic->attachmentCommands().ShowInFinder(path);
}

void LogicRecordServices::QuickLook(const QString& path) {
  if (const auto logic = logic_.lock()) logic->attachmentCommands().QuickLook(path);
}

bool LogicRecordServices::ConfirmOpenExecutable(const AttachmentPtr& attachment) {
  const auto logic = logic_.lock();
  return logic && logic->attachmentCommands().ConfirmOpenExecutable(attachment);
}

void LogicRecordServices::NewWindowMessageForAddress(const AddressPtr& address) {
  if (hooks_.newMessageTo) {
    hooks_.newMessageTo(address);
    return;
  }
  LogController::sharedcontroller().LogInfo(QStringLiteral("a new message to an address: no composer is connected"),
                                             nullptr);
}

void LogicRecordServices::CopyToPasteboard(const QString& text) {
  const auto logic = logic_.lock();
  const std::shared_ptr<Desktop> desktop = logic ? logic->ports().desktop : nullptr;
  if (!desktop) return;
  QuillDispatch::DispatchOnMainThread([desktop, text] { desktop->setClipboardText(text); });
}

QColor LogicRecordServices::postHigh() { return colorOf(RecordColor::PostHigh); }
QColor LogicRecordServices::postMedium() { return colorOf(RecordColor::PostMedium); }
QColor LogicRecordServices::postLow() { return colorOf(RecordColor::PostLow); }

// ---- The folders' application side ----

std::shared_ptr<FolderModel> LogicRecordServices::GetRealSelectedFolderForAccount(const std::shared_ptr<FolderAccount>& account) {
  const auto logic = logic_.lock();
  const AccountModelPtr real = asAccount(account);
  return logic && real ? logic->GetRealSelectedFolderForAccount(real) : nullptr;
}

std::shared_ptr<FolderModel> LogicRecordServices::FolderForRowIdAccId(qint64 rowid, qint64 accId) {
  const auto logic = logic_.lock();
  return logic ? logic->FolderForRowIdAccId(rowid, accId) : nullptr;
}

void LogicRecordServices::Dock() {
  if (const auto logic = logic_.lock()) logic->Dock();
}

std::shared_ptr<FolderAccount> LogicRecordServices::GetSpecialAllAccount() {
  const auto logic = logic_.lock();
  const auto registry = logic ? logic->accounts() : nullptr;
  return registry ? registry->GetSpecialAllAccount() : nullptr;
}

QList<std::shared_ptr<FolderAccount>> LogicRecordServices::RealAccountsWithLocalPartyUnified() {
  const auto logic = logic_.lock();
  const auto registry = logic ? logic->accounts() : nullptr;
  QList<std::shared_ptr<FolderAccount>> out;
  if (!registry) return out;
  for (const AccountModelPtr& account : registry->RealAccountsWithLocalPartyUnified()) out << account;
  return out;
}

void LogicRecordServices::RemoveLayoutMessages(const QList<std::shared_ptr<LightModel>>& records) {
  if (hooks_.removeRows && !records.isEmpty()) hooks_.removeRows(records);
}

QColor LogicRecordServices::iconColor() { return colorOf(RecordColor::Icon); }
QColor LogicRecordServices::whiteColor() { return colorOf(RecordColor::White); }

FolderServices::LocalDrafts LogicRecordServices::LocalDraftsOf(const std::shared_ptr<FolderAccount>& account) {
  const AccountModelPtr a = asAccount(account);
  return a && hooks_.localDrafts ? hooks_.localDrafts(*a) : LocalDrafts{};
}

// ---- Stand-ins ----

AddressPtr UnbuiltContacts::AddressForMailDb(const QString&) { return nullptr; }

void UnbuiltContacts::AddContacts(const QList<AddressPtr>&, const QString&) {
  logOnce(toldAdd_, QStringLiteral("contacts: no address book is connected; addresses are not kept"));
}

QImage UnbuiltContacts::GetIconForMail(const QString&) { return {}; }

std::optional<QImage> UnbuiltContacts::GetIconForMessageCached(const LightModelPtr&, qint64) { return std::nullopt; }

namespace {
bool outboxRefused(const char* what) {
  LogController::sharedcontroller().LogInfo(QStringLiteral("outbox: no outbox is connected; %1 was not kept").arg(QLatin1String(what)),
                                             nullptr);
  return false;
}
}  // namespace

bool UnbuiltOutbox::AddLocal(const LightModelPtr&) { return outboxRefused("a local message"); }
bool UnbuiltOutbox::UpdateLocal(const LightModelPtr&) { return outboxRefused("a local message's change"); }
std::optional<QVariantMap> UnbuiltOutbox::ExtendLocal(const LightModel&) { return std::nullopt; }
bool UnbuiltOutbox::UpdateLocalSending(const QList<LightModelPtr>&, qint64) { return outboxRefused("a sending state"); }

}  // namespace skylark
