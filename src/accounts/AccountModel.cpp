// The account object: creation, identity, the data folder, queues and the base back-end hooks.
#include "accounts/AccountModel.h"

#include <QDir>
#include <QFileInfo>

#include "accounts/AccountServices.h"
#include "accounts/AccountDirectory.h"
#include "accounts/SLQueue.h"
#include "accounts/SharedData.h"
#include "core/LogController.h"
#include "model/FolderModel.h"
#include "platform/foundation/DispatchTimer.h"
#include "platform/foundation/SafePath.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "store/DetailAnswers.h"
#include "store/MessageRows.h"
#include "store/MessageThreading.h"

namespace skylark {

namespace {
class AccountModelBase final : public AccountModel {
 public:
  AccountModelBase() : AccountModel(AccountKind::Base) {}
};
}  // namespace

// Zero and unknown values both become Imap, so an account with an odd stored type still gets a
// usable kind.
AccountKind AccountKindForTypex(qint64 typex) {
  switch (typex) {
    case 1: return AccountKind::Pop;
    case 2: return AccountKind::Exchange;
    case 3: return AccountKind::Local;
    default: return AccountKind::Imap;
  }
}

void AccountSettings::clamp() {
  // Out-of-range values go back to the default and not to the nearest limit: 500 becomes 50000,
  // not 1000. Only autoCcBccSel below is cut to its limit.
  if (dbBunch < 1000 || dbBunch > 1000000) dbBunch = 50000;
  if (pathDelimiter.size() != 1) pathDelimiter = QStringLiteral("/");
  if (inboxRefreshTimex <= 0) inboxRefreshTimex = 60;
  if (foldersRefreshTimex <= 0) foldersRefreshTimex = 600;
  if (accountVersion < 1) accountVersion = 1;
  if (autoCcBccSel > 2) autoCcBccSel = 2;
  if (!(fetchTime >= 0) || fetchTime > 1e11) fetchTime = 0;  // NaN, negative and far-future dates mean no limit
  // Written as a negated comparison so that NaN, which fails every comparison, also falls back to
  // 13. A size of 500 is kept.
  if (!(customSize > 0) || customSize > 500) customSize = 13;
  if (!(customSizePlain > 0) || customSizePlain > 500) customSizePlain = 13;
}

AccountModel::AccountModel(AccountKind kind)
    : kind_(kind), aliases_(std::make_unique<AliasList>()), signatures_(std::make_unique<SignatureList>()) {
  // Needs the shared services and their palettes, so these must be set up before the first account
  // is made.
  settings_.colorCustomForCustomTheme = AccountServices::shared()->palettes->customColor();
}

AccountModel::~AccountModel() = default;

namespace {
std::mutex& kindFactoriesMutex() {
  // Created on first use, so a registration that runs during static initialisation finds the mutex
  // and the map ready.
  static std::mutex m;
  return m;
}
QMap<int, AccountModel::KindFactory>& kindFactories() {
  static QMap<int, AccountModel::KindFactory> factories;
  return factories;
}
}  // namespace

void AccountModel::RegisterKind(const InstallKey&, AccountKind kind, KindFactory factory) {
  std::lock_guard l(kindFactoriesMutex());
  // One factory per kind: a later one replaces the earlier, and an empty one brings back the
  // built-in class.
  if (factory) kindFactories().insert(int(kind), std::move(factory));
  else kindFactories().remove(int(kind));
}

AccountModelPtr AccountModel::create(AccountKind kind) {
  KindFactory factory;
  {
    std::lock_guard l(kindFactoriesMutex());
    // Copied out so that the factory runs without the lock held; it may then call create or
    // RegisterKind itself.
    factory = kindFactories().value(int(kind));
  }
  if (factory) {
    // A factory that returns null or an account of another kind is passed over, and the built-in
    // class for the requested kind is used.
    if (AccountModelPtr made = factory(); made && made->kind() == kind) return made;
  }
  switch (kind) {
    case AccountKind::Imap: return std::make_shared<AccountModelImap>();
    case AccountKind::Pop: return std::make_shared<AccountModelPop>();
    case AccountKind::Exchange: return std::make_shared<AccountModelExchange>();
    case AccountKind::Local: return std::make_shared<AccountModelLocal>();
    case AccountKind::Base: break;
  }
  return std::make_shared<AccountModelBase>();
}

// Goes by kind_ and not by the C++ type, so an account from a registered factory gives the
// built-in name of its kind here.
QString AccountModel::className() const {
  switch (kind_) {
    case AccountKind::Imap: return QStringLiteral("AccountModelImap");
    case AccountKind::Pop: return QStringLiteral("AccountModelPop");
    case AccountKind::Exchange: return QStringLiteral("AccountModelExchange");
    case AccountKind::Local: return QStringLiteral("AccountModelLocal");
    case AccountKind::Base: break;
  }
  return QStringLiteral("AccountModel");
}

AccountModelPtr AccountModel::AccountWithCreateUserWithProvider(const ProviderPtr& p) {
  if (!p) return nullptr;
  // The numbers must match AccountKindForTypex: 0 for IMAP, 1 for POP, 2 for Exchange, 3 for
  // local. A provider that answers to none of the tests stays at 0 and becomes an IMAP account.
  qint64 t = 0;
  if (p->isImap()) t = 0;
  else if (p->isPop()) t = 1;
  else if (p->isExchange()) t = 2;
  else if (p->isLocalAccount()) t = 3;
  auto account = create(AccountKindForTypex(t));
  // The account gets what CopyGo() returns, not the caller's own object.
  account->setProvider(p->CopyGo());
  account->updateSettings([t](AccountSettings& s) { s.typex = t; });
  return account;
}

// Returns a copy, so callers read one consistent state and changes made to it are not kept. To
// change something, use updateSettings.
AccountSettings AccountModel::settings() const {
  std::lock_guard l(mutex_);
  return settings_;
}

void AccountModel::updateSettings(const std::function<void(AccountSettings&)>& change) {
  std::lock_guard l(mutex_);
  // Runs with mutex_ held. The callback should touch only the struct it is given, since
  // settings(), provider() and mail() take the same mutex.
  change(settings_);
}

ProviderPtr AccountModel::provider() const {
  std::lock_guard l(mutex_);
  return provider_;
}

void AccountModel::setProvider(ProviderPtr p) {
  std::lock_guard l(mutex_);
  provider_ = std::move(p);
}

void AccountModel::UpdateProvider(const ProviderPtr& p) { setProvider(p ? p->CopyGo() : nullptr); }

QString AccountModel::mail() const {
  const ProviderPtr p = provider();
  return p ? p->mail() : QString(QLatin1String(""));
}

QString AccountModel::domain() const {
  const QStringList parts = mail().split(QLatin1Char('@'));
  // Exactly one "@" is needed. With none, or with two, the split gives one or three parts and the
  // domain is empty.
  return parts.size() == 2 ? parts[1] : QString(QLatin1String(""));
}

QString AccountModel::userName() const {
  const ProviderPtr p = provider();
  if (p && AccountServices::shared()->preferences->PrefShowAccountName() && !p->descriptionName().isEmpty())
    return p->descriptionName();
  return mail();
}

bool AccountModel::isEqualToAccount(const AccountEntry& other) const {
  if (&other == this) return true;
  // An entry that is not an AccountModel gives a null pointer here and compares as unequal.
  const auto* o = dynamic_cast<const AccountModel*>(&other);
  return o && isEqualToAccount(*o);
}

// Accounts are the same when their addresses match, ignoring case; kind and rowid play no part.
// Two accounts without a provider both have an empty address and so compare as equal.
bool AccountModel::isEqualToAccount(const AccountModel& other) const {
  return &other == this || mail().toLower() == other.mail().toLower();
}

AccountModelPtr AccountModel::copy() const {
  auto c = create(AccountKind::Base);
  c->setRowid(rowid());
  c->setProvider(provider());
  const AccountSettings s = settings();
  c->updateSettings([&](AccountSettings& t) {
    t.accountVersion = s.accountVersion;
    t.dbBunch = s.dbBunch;
  });
  // Only the original needs locking: the copy is not yet known to anyone else.
  std::lock_guard l(mutex_);
  c->accountPath_ = accountPath_;
  return c;
}

// Decides whether an address can serve as the name of a data folder, which is why it also refuses
// path separators.
bool AccountModel::isValidAddress(const QString& mail) {
  // The limit counts UTF-8 bytes and not characters: 130 letters of two bytes each make 260 and
  // are refused.
  if (mail.isEmpty() || mail.toUtf8().size() > 254) return false;
  if (mail.count(QLatin1Char('@')) != 1) return false;
  const qsizetype at = mail.indexOf(QLatin1Char('@'));
  // Both sides of the "@" need at least one character.
  if (at == 0 || at == mail.size() - 1) return false;
  if (mail.startsWith(QLatin1Char('.')) || mail.startsWith(QLatin1Char('-'))) return false;
  for (const QChar c : mail) {
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f || c.isSpace()) return false;
    // Format characters, such as a zero-width space's relatives the joiners, are invisible; with
    // them, two addresses could look the same and still name different folders.
    if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) return false;
  }
  return true;
}

qint64 AccountModel::keyProvider() const {
  const ProviderPtr p = provider();
  return p ? p->keyProvider() : kProviderUnknown;
}

bool AccountModel::isExchange() const { return !isAll() && provider() && provider()->isExchange(); }

UserDefaults& AccountModel::userDefaults() { return AccountServices::userDefaults(); }

// ---- Data folder ----

QString AccountModel::calculateAccountPathName() const {
  // The other accounts add their version to the address, so raising accountVersion leads to a new
  // data folder and leaves the old one where it is.
  if (isAll()) return mail();
  return mail() + QStringLiteral("_%1").arg(accountVersion());
}

// An empty result means that no folder may be made for this account, and CreateMainFolder turns it
// into an error. The combined account needs only a non-empty name at this point, since its name
// need not be an address.
QString AccountModel::calculateAccountPath() const {
  const QString m = mail();
  if (!isAll() && !isValidAddress(m)) return {};
  if (isAll() && m.isEmpty()) return {};
  const QString name = calculateAccountPathName();
  // The name must be its own safe component: otherwise two addresses could meet in one folder.
  if (SafePathComponent(name) != name) return {};
  return SafeChildPath(AccountServices::root(), name);
}

bool AccountModel::CreateMainFolder() {
  const QString path = calculateAccountPath();
  {
    std::lock_guard l(mutex_);
    // Stored before the folder is tried, so a failure on disk still leaves the path set, while an
    // unusable address clears it. Use the return value or lastFolderError() to tell whether the
    // folder is there.
    accountPath_ = path;
  }
  if (path.isEmpty()) {
    folderError_ = Error(kSkylarkErrorDomain, 1, QStringLiteral("The address cannot name a folder"));
    qWarning("[***ERROR***] CreateFolder %s %s", qPrintable(folderError_.description), qPrintable(mail()));
    return false;
  }
  if (!QFileInfo::exists(path) && !QDir().mkpath(path)) {
    folderError_ = Error(kSkylarkErrorDomain, 2, QStringLiteral("Cannot create the folder"));
    qWarning("[***ERROR***] CreateFolder %s %s", qPrintable(folderError_.description), qPrintable(mail()));
    return false;
  }
  // The existence test above is also true for a plain file of that name, so the type is checked
  // separately.
  if (!QFileInfo(path).isDir()) {
    folderError_ = Error(kSkylarkErrorDomain, 3, QStringLiteral("Something that is not a folder is in the way"));
    return false;
  }
  // Clears the error of an earlier attempt, so lastFolderError() speaks of the latest one.
  folderError_ = {};
  return true;
}

QString AccountModel::accountPath() const {
  std::lock_guard l(mutex_);
  return accountPath_;
}

QString AccountModel::attachDir() const {
  std::lock_guard l(mutex_);
  return attachDir_;
}

Error AccountModel::lastFolderError() const { return folderError_; }

void AccountModel::CreateDirs() {
  const QString base = accountPath();
  // The path is empty until CreateMainFolder has accepted the address, so that has to run first.
  if (base.isEmpty()) return;
  const QString dir = base + QStringLiteral("/AttachmentsNg");
  QDir().mkpath(dir);
  std::lock_guard l(mutex_);
  attachDir_ = dir;
}

// Brings the account up in a fixed order: queues, data folder, attachment folder, store. It can be
// called again, as the queues and the store are made only if they do not exist yet. The account
// must already be owned by a shared pointer, because the store is given one.
void AccountModel::CustomInit() {
  // The queues exist whatever happens to the folder, so no later call meets a missing queue.
  if (!queueEnable_) {
    queueEnable_ = SerialQueue::create();
    queueManageMessages_ = SerialQueue::create();
    queueSent_ = SerialQueue::create();
    queueFastUpdateMessages_ = SerialQueue::create();
    queueMarkMessages_ = SerialQueue::create();
    queueMsgFolderRootExc_ = SerialQueue::create();
  }
  if (!CreateMainFolder()) {
    // The account stays listed, switched off and in error, with no store.
    qWarning("[***ERROR***] No Folder CustomInit %s", qPrintable(mail()));
    updateSettings([](AccountSettings& s) { s.enabled = false; });
    errorCount_ = 3;
    return;
  }
  // A fetch limit that was never set becomes one year back from today. Once the time is non-zero
  // it is left alone, so a later call does not move it.
  updateSettings([](AccountSettings& s) {
    if (s.fetchChoose == 0 && s.fetchTime == 0)
      s.fetchTime = double(QDateTime::currentDateTimeUtc().addYears(-1).toSecsSinceEpoch());
  });
  CreateDirs();
  if (!store_) store_ = AccountStore::create(std::static_pointer_cast<StoreAccount>(shared_from_this()));
}

bool AccountModel::hasQueues() const { return queueEnable_ != nullptr; }

AccountStorePtr AccountModel::store() const { return store_; }

// Makes the message store on the first call and returns the same one from then on; it is null
// while the account has no store. The lock keeps two threads from each making one. attachDir()
// takes mutex_ while messagesMutex_ is held, so do not call this with mutex_ locked.
MessageStorePtr AccountModel::messages() {
  if (!store_) return nullptr;
  std::lock_guard l(messagesMutex_);
  if (!messages_) {
    MessageStoreSetup setup;
    setup.attachDir = attachDir();
    // Holds the account weakly, because the account itself owns the message store and a strong
    // pointer could keep both alive for good. The setting is read at each call, so a change takes
    // effect at once, and the answer is false when the account is gone.
    setup.downloadBody = [weak = weak_from_this()] {
      const auto self = weak.lock();
      return self && self->settings().downloadBody;
    };
    setup.outbox = AccountServices::shared()->outbox;
    setup.senders = AccountServices::shared()->senders;
    setup.popStore = popFiles();
    messages_ = MessageStore::create(store_, std::move(setup));
  }
  return messages_;
}

void AccountModel::CleanCaches() {
  std::lock_guard l(messagesMutex_);
  // Caches that were never made hold nothing.
  if (messages_) messages_->details().CleanCaches();
}

// ---- Files for the extensions ----

void AccountModel::saveToAppGroup(const FolderPtr& folder) {
  // Without an extension file service, this and the calls below that use it do nothing.
  if (const auto files = AccountServices::extensionFiles()) files->saveToAppGroup(folder);
}
void AccountModel::removeAccountFromAppGroup() {
  if (const auto files = AccountServices::extensionFiles()) files->removeAccountFromAppGroup(mail());
}
void AccountModel::SaveAccountsToAppGroup() {
  const auto files = AccountServices::extensionFiles();
  // Needs the directory as well, and passes on the disabled accounts too.
  if (const auto registry = AccountDirectory::shared(); files && registry) files->SaveAccountsToAppGroup(registry->RealAccountsWithDisabled());
}
void AccountModel::SaveAddressesToAppGroup() {
  if (const auto files = AccountServices::extensionFiles()) files->SaveAddressesToAppGroup();
}
QVariantMap AccountModel::dictForAddress(const AddressModel& address) { return SharedData::dictForAddress(address); }

// ---- Store and model hooks ----

bool AccountModel::UpdateFolderDb(const FolderPtr& folder) {
  if (!store_ || !folder) return false;
  return store_->folders().UpdateFolderDb(folder);
}

// A message's folder map written to its row, on the calling thread (the store's own lock orders
// writers); false when there is no store or the write failed (logged by the store).
bool AccountModel::UpdateMessageForFolderUid(const LightModelPtr& record) {
  const MessageStorePtr store = messages();
  return store && record && store->rows().UpdateMessageForFolderUid(record);
}

bool AccountModel::UpdateMessagesForFolderUid(const QList<LightModelPtr>& records) {
  const MessageStorePtr store = messages();
  return store && store->rows().UpdateMessagesForFolderUid(records);
}

LightModelPtr AccountModel::LightMessageForRowId(qint64 rowid) {
  return store_ ? store_->index().LightMessageForRowId(rowid) : nullptr;
}

QList<LightModelPtr> AccountModel::LightMessagesByThreadId(qint64 threadid) {
  return store_ ? store_->index().LightMessagesByThreadId(threadid) : QList<LightModelPtr>{};
}

// Goes through messages(), so the first call may create the message store. The two look-ups above
// use the index of store_ directly and do not.
QList<LightModelPtr> AccountModel::ThreadMembersOf(qint64 threadid) {
  const MessageStorePtr store = messages();
  return store ? store->threading().members().Members(threadid) : QList<LightModelPtr>{};
}

// Falls back to a dictionary of the account's own while there is no store. Fetch the reference
// afresh after CustomInit: one taken earlier still points at ownThreads_, and its entries are not
// moved over.
ThreadDictionary& AccountModel::threadDict() { return store_ ? store_->threadDict() : ownThreads_; }

std::optional<PartialDetail> AccountModel::ExtendPartialMessageForRowid(const LightModel& lm) {
  // In these detail calls the temporary pointer returned by messages() lasts until the whole
  // expression ends, so the raw pointer holds for the call. It is null for an account without a
  // store.
  return detailanswers::partial(messages().get(), lm);
}
std::optional<PartialDetail> AccountModel::LoadedPartialMessageForRowid(const LightModel& lm) {
  return detailanswers::loadedPartial(messages().get(), lm);
}
std::optional<FullDetail> AccountModel::LoadedFullMessageForRowid(const LightModel& lm) {
  return detailanswers::loadedFull(messages().get(), lm);
}
FullDetail AccountModel::ExtendFullMessageForRowid(const LightModel& lm) { return detailanswers::full(messages().get(), lm); }
std::optional<BodyDetail> AccountModel::ExtendBodiesForRowid(const LightModel& lm) {
  return detailanswers::bodies(messages().get(), lm);
}
std::optional<QList<AttachmentPtr>> AccountModel::ExtendAttachmentsMessageForRowid(const LightModel& lm) {
  return detailanswers::attachments(messages().get(), lm);
}
std::optional<QList<AttachmentPtr>> AccountModel::LoadedAttachmentsMessageForRowid(const LightModel& lm) {
  return detailanswers::loadedAttachments(messages().get(), lm);
}
std::optional<QString> AccountModel::ExtendRfcForRowid(qint64 rowid) { return detailanswers::rfc(messages().get(), rowid); }

// ---- Base back-end hooks ----

FolderPtr AccountModel::CreateFolder(const QString&, const FolderPtr&) { return nullptr; }
// An account kind without a server of folders changes nothing: it says so.
bool AccountModel::UpdateFolder(const FolderPtr&, const QString&) { return false; }
bool AccountModel::DeleteFolder(const FolderPtr&) { return false; }
bool AccountModel::ImportData(const QByteArray&, const FolderPtr&) { return false; }
// Answers on the calling thread before returning, with whether this account can keep drafts. An
// empty block is allowed.
void AccountModel::Draft(std::function<void(bool)> block) {
  if (block) block(canDraft());
}
void AccountModel::DeleteDraft(std::function<void(bool)> block) {
  if (block) block(true);
}
bool AccountModel::PostSend() { return true; }
void AccountModel::CopyMessagesToFolderOpSingle(const OpModelPtr&) {}
void AccountModel::MoveMessagesToFolderOpSingle(const OpModelPtr&) {}
void AccountModel::DeleteMessagesToFolderOpSingle(const OpModelPtr&) {}
void AccountModel::MarkMessagesOp(const OpModelPtr&) {}
// Runs the operations one after another in the order given. Null entries and types without a case
// are passed over, and the hooks report nothing back.
void AccountModel::OperationsTogether(const QList<OpModelPtr>& ops) {
  for (const OpModelPtr& op : ops) {
    if (!op) continue;
    switch (op->opType()) {
      case kOpTypeMove: MoveMessagesToFolderOpSingle(op); break;
      case kOpTypeCopy: CopyMessagesToFolderOpSingle(op); break;
      case kOpTypeRemove: DeleteMessagesToFolderOpSingle(op); break;
      case kOpTypeMark: MarkMessagesOp(op); break;
      default: break;
    }
  }
}
void AccountModel::CompletelyDeleteMessagesNewCall(const QMap<qint64, LightModelPtr>&, const FolderPtr&) {}
// The rule hooks of the base answer false, meaning nothing was carried out, so RuleGlobalSingle
// never goes on to a delete after them.
bool AccountModel::MarkRule(const std::shared_ptr<CTCoreAccountBase>&, const ActionPrepareModel&) { return false; }
bool AccountModel::CopyRule(const std::shared_ptr<CTCoreAccountBase>&, const ActionPrepareModel&) { return false; }
bool AccountModel::MoveRule(const std::shared_ptr<CTCoreAccountBase>&, const ActionPrepareModel&) { return false; }
bool AccountModel::DeleteRule(const std::shared_ptr<CTCoreAccountBase>&, const ActionPrepareModel&) { return false; }
bool AccountModel::TransfersRule(const std::shared_ptr<CTCoreAccountBase>&, const ActionPrepareModel&) { return false; }

// Runs the first kind of operation that the record has, in the order transfer, move, copy, mark,
// delete. A record with both move and mark operations therefore only runs the move. Deletes are
// the exception: they also follow a transfer or a move.
bool AccountModel::RuleGlobalSingle(const std::shared_ptr<CTCoreAccountBase>& connection,
                                    const ActionPrepareModel& prepared) {
  if (!prepared.transferOps.isEmpty()) {
    const bool stored = TransfersRule(connection, prepared);
    // Deletes run only after the transfer has succeeded; otherwise the message could be removed
    // without having arrived. The move below follows the same rule.
    if (stored && !prepared.deleteOps.isEmpty()) return DeleteRule(connection, prepared);
    return stored;
  }
  if (!prepared.moveOps.isEmpty()) {
    const bool moved = MoveRule(connection, prepared);
    if (moved && !prepared.deleteOps.isEmpty()) return DeleteRule(connection, prepared);
    return moved;
  }
  if (!prepared.copyOps.isEmpty()) return CopyRule(connection, prepared);
  if (!prepared.markOps.isEmpty()) return MarkRule(connection, prepared);
  if (!prepared.deleteOps.isEmpty()) return DeleteRule(connection, prepared);
  // A record without operations counts as not carried out.
  return false;
}
namespace {
// After the hooks: every source folder of the record loses the message's moving mark (also after
// a failure), and the record is executed with its result computed. The marks' key is the
// message's Message-ID: `movingId` when the caller read it already, else read here.
void settleRecord(ActionPrepareModel& prepared, const QString* movingId = nullptr) {
  QSet<qint64> cleared;
  std::optional<QString> id;
  if (movingId) id = *movingId;
  for (const OpModelPtr& op : prepared.operations()) {
    const FolderPtr folder = op ? op->folder() : nullptr;
    // Several operations can share a source folder, and each folder needs its mark removed only
    // once.
    if (!folder || !prepared.message || cleared.contains(folder->rowid())) continue;
    cleared.insert(folder->rowid());
    // Read only when a folder actually needs it, and then kept for the folders that follow.
    if (!id) id = prepared.message->messageId();
    folder->RemoveMovingMessageId(*id);
  }
  prepared.executed = true;
  // Comes last, when the hooks have run and the record is marked as executed.
  prepared.CheckResult();
}
}  // namespace

bool AccountModel::RuleGlobal(ActionPrepareModel& prepared, const std::shared_ptr<CTCoreAccountBase>& connection) {
  bool answer = false;
  if (connection) {
    // The block writes to a local variable by reference, so this relies on OpSynchWithBlock
    // returning only after the block has ended. If the block does not run, the answer stays false.
    connection->OpSynchWithBlock([&](const ConnectionPtr& c) { answer = RuleGlobalSingle(c, prepared); });
    connection->disconnect();
  } else {
    answer = RuleGlobalSingle(nullptr, prepared);
  }
  settleRecord(prepared);
  return answer;
}

// Runs many records over one connection and disconnects once at the end, where RuleGlobal does so
// for each record. A failed record does not stop the run; only carryOn can, and it sees the record
// already settled. The result counts the records run, including the last: if carryOn refuses after
// the second of five, it is 2.
qsizetype AccountModel::RuleGlobalRun(QList<ActionPrepareModel>& records, const std::shared_ptr<CTCoreAccountBase>& connection,
                                      const std::function<bool(const ActionPrepareModel&)>& carryOn) {
  qsizetype ran = 0;
  // Only a connection's hooks read ahead; the look-ahead ends with the run.
  const auto lookAhead = connection ? std::make_shared<RuleLookAhead>() : nullptr;
  for (qsizetype i = 0; i < records.size(); ++i) {
    ActionPrepareModel& prepared = records[i];
    // The key of the record's moving marks may take a store read: where a hook waits on a server
    // for this record, it is read meanwhile.
    std::optional<QString> movingId;
    if (connection) {
      // Points into the caller's list, so the list must not grow or shrink during the run. The
      // last record has no next one.
      lookAhead->next = i + 1 < records.size() ? &records[i + 1] : nullptr;
      lookAhead->besides = [&] { movingId = prepared.message ? prepared.message->messageId() : QString(); };
      prepared.lookAhead = lookAhead;
      connection->OpSynchWithBlock([&](const ConnectionPtr& c) { RuleGlobalSingle(c, prepared); });
      // The look-ahead is taken back and its callback cleared before the iteration ends, because
      // the callback refers to movingId and prepared, which belong to this round only.
      prepared.lookAhead.reset();
      lookAhead->besides = nullptr;
    } else {
      RuleGlobalSingle(nullptr, prepared);
    }
    // If no hook called the callback, movingId is still unset and settleRecord reads the id
    // itself.
    settleRecord(prepared, movingId ? &*movingId : nullptr);
    ++ran;
    if (carryOn && !carryOn(prepared)) break;
  }
  if (connection) connection->disconnect();
  return ran;
}

bool AccountModel::canDraft() const { return isLocal(); }

}  // namespace skylark
