// The account's run-time state: completion of a new account, the All Accounts aggregate, switching
// on and off, error counting, progress text, colour, loading, sleep and the user-change marks.
#include <QDir>
#include <QFileInfo>

#include "accounts/AccountModel.h"
#include "platform/foundation/ErrorReport.h"
#include "accounts/AccountPicture.h"
#include "accounts/AccountServices.h"
#include "accounts/AccountDirectory.h"
#include "accounts/InternetCheck.h"
#include "core/LogSink.h"
#include "model/FolderModel.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/DispatchTimer.h"
#include "platform/foundation/SafePath.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/mail/MailError.h"
#include "store/MessageRows.h"

namespace skylark {

namespace {
std::atomic<bool> gTerminating{false};

struct AllFolderTemplate {
  qint64 rowid;
  const char* name;
  qint64 code;
  bool selectable;
};
const AllFolderTemplate kAllFolders[] = {
    {1, "All Inbox", 1, true},        {2, "Important", 3, true},      {22, "Sent Mail", 5, true},
    {3, "Starred", 2, true},          {4, "Drafts", 4, true},         {7, "All Mails", 6, true},
    {6, "Trash", 7, true},            {16, "Spam", 8, false},         {17, "[Skylark]/To Do", 11, false},
    {18, "[Skylark]/Memo", 12, false}, {19, "[Skylark]/Done", 13, false},
};
}  // namespace

void AccountsTerminating(bool value) { gTerminating = value; }

bool AccountModel::CreateAccount() {
  const ProviderPtr p = provider();
  if (p) {
    const qint64 key = p->keyProvider();
    if (key == 10 || key == 100 || key == 2 || key == 5 || key == 1 || key == 3)
      updateSettings([](AccountSettings& s) { s.copySent = true; });
    if (p->isGmail() && p->rServer().toLower() == QStringLiteral("imap.gmail.com")) p->setKeyProvider(kProviderGmail);
  }
  updateSettings([](AccountSettings& s) {
    s.useGmailThreadId = true;
    s.enabled = true;
    if (s.profileIcon.isNull()) s.profileIcon = AccountServices::shared()->pictures->RandomIcon();
  });
  CustomInit();
  return true;
}

bool AccountModel::CreateAll() {
  setRowid(0);
  auto p = ProviderModel::init();
  p->setMail(QStringLiteral("All Accounts"));
  p->setRUser(QStringLiteral("All Accounts"));
  p->setUserName(QStringLiteral("All"));
  p->setDescriptionName(QStringLiteral("All"));
  setProvider(p);
  isAll_ = true;
  updateSettings([](AccountSettings& s) {
    s.order = 0;
    s.profileIcon = AccountServices::shared()->pictures->AllIcon();
  });
  if (!CreateMainFolder()) return false;
  CreateDirs();
  store_ = AccountStore::create(std::static_pointer_cast<StoreAccount>(shared_from_this()));
  if (Error e = store_->InitDbAll(accountPath())) {
    qWarning("[***ERROR***] The aggregate's folders cannot be opened: %s", qPrintable(e.description));
  }
  for (const AllFolderTemplate& t : kAllFolders) {
    FolderPtr existing = GetStandardFolder(t.code);
    if (existing) {
      if (t.code == 11 || t.code == 12 || t.code == 13) UpdateFolderDb(existing);
      existing->setAcc(std::static_pointer_cast<FolderAccount>(shared_from_this()));
      continue;
    }
    FolderPtr f = FolderModel::init();
    f->setName(QString::fromLatin1(t.name));
    f->setStandardFolderid(t.code);
    f->setFetched(1);
    if (t.selectable) f->setSelectable(true);
    f->setAcc(std::static_pointer_cast<FolderAccount>(shared_from_this()));
    FolderPtr added = store_->folders().AddFolder(f);
    if (!added) continue;
    added->CheckIcon();
    AddAccFolder(added);
  }
  return true;
}

void AccountModel::setEnabled(bool value) {
  updateSettings([value](AccountSettings& s) { s.enabled = value; });
}

void AccountModel::EnableDisableAcc(bool value) {
  auto self = shared_from_this();
  auto work = [self, value] {
    self->setEnabled(value);
    if (auto registry = AccountDirectory::shared()) registry->UpdateAccountModel(self, false);
    if (value) {
      // A store closed by a reset is opened again before the account loads.
      if (!self->storeOpen()) reportError(self->OpenStore(), QStringLiteral("opening the account's store"));
      AccountServices::shared()->connections->StartPoolTimer(self);
      self->LoadAccountAndConnection();
      AccountServices::notify(Notification(kEnabledDisabledAccount, self));
    } else {
      self->DisableAcc();
    }
  };
  if (queueEnable_) queueEnable_->sync(work);
  else work();
}

void AccountModel::DisableAcc() {
  auto self = shared_from_this();
  setEnabled(false);
  started_ = false;
  localCount_ = 0;
  onlineCount_ = 0;
  for (const FolderPtr& f : AllFolders()) f->CleanMessages();
  auto clear = [this] { clearFolderMaps(); };
  if (queueManageMessages_) queueManageMessages_->sync(clear);
  else clear();
  CleanCaches();
  AccountServices::shared()->connections->StopPoolTimer(self);
  redoDraftTimer_.reset();
  if (auto registry = AccountDirectory::shared()) registry->moveSelectionFrom(self);
  AccountServices::notify(Notification(kEnabledDisabledAccount, self));
}

void AccountModel::clearFolderMaps() {
  std::lock_guard l(foldersMutex_);
  folderIds_.clear();
  standardFolderType_.clear();
}

void AccountModel::RebuildAccount() {
  const QString path = accountPath();
  updateSettings([](AccountSettings& s) { s.synchExchangeFolderState = QString(); });
  if (path.isEmpty() || !PathLiesUnder(path, AccountServices::root())) return;
  // The store is closed first: its files are open while it runs.
  reportError(CloseDb(), QStringLiteral("closing the account's store"));
  CleanCaches();
  QDir dir(path);
  for (const QFileInfo& entry : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
    const QString item = entry.absoluteFilePath();
    if (!PathLiesUnder(item, path)) continue;
    if (entry.isDir() && !entry.isSymLink()) QDir(item).removeRecursively();
    else QFile::remove(item);
  }
  CreateDirs();
}

bool AccountModel::isInError() const {
  const InternetCheck& net = InternetCheck::sharedInternet();
  return net.Internet() && !net.Sleeping() && errorCount_ > 2;
}

void AccountModel::addInError(const Error& cause) {
  const InternetCheck& net = InternetCheck::sharedInternet();
  if (!net.Internet() || net.Sleeping()) return;
  if (cause) {
    std::lock_guard lock(errorMutex_);
    errorCause_ = cause;
  }
  qint64 n = errorCount_.load();
  while (n < 3 && !errorCount_.compare_exchange_weak(n, n + 1)) {
  }
  if (n < 3 && n + 1 == 3) AccountServices::notify(Notification(kErrorAccount, shared_from_this()));
}

void AccountModel::directlyInError(const Error& cause) {
  const InternetCheck& net = InternetCheck::sharedInternet();
  if (!net.Internet() || net.Sleeping()) return;
  if (cause) {
    std::lock_guard lock(errorMutex_);
    errorCause_ = cause;
  }
  errorCount_ = 3;
  AccountServices::notify(Notification(kErrorAccount, shared_from_this()));
}

void AccountModel::resetInError() {
  {
    std::lock_guard lock(errorMutex_);
    errorCause_ = Error::none();
  }
  if (errorCount_.exchange(0) != 0) AccountServices::notify(Notification(kNoErrorAccount, shared_from_this()));
}

QString AccountModel::errorText() const {
  if (!isInError()) return {};
  Error cause;
  {
    std::lock_guard lock(errorMutex_);
    cause = errorCause_;
  }
  const QString lead = QStringLiteral("Cannot connect to the server");
  // A failed connection's own text only repeats the lead: the system's words say why
  // ("Connection refused"). The cause may carry the server's words: one line, cut to what a
  // strip can hold.
  const QString why = cause.userInfo.value(QStringLiteral("serverText")).toString();
  const bool connection = cause.domain == kMailErrorDomain && cause.code == MailErrorConnection && !why.isEmpty();
  QString detail = (connection ? why : cause.description).simplified();
  constexpr qsizetype kMaxDetail = 160;
  if (detail.size() > kMaxDetail) detail = detail.left(kMaxDetail - 1) + QChar(0x2026);
  if (!detail.isEmpty() && cause.userInfo.value(kErrorStandsAloneKey).toBool()) return detail;
  return detail.isEmpty() ? lead : QStringLiteral("%1: %2").arg(lead, detail);
}

bool AccountModel::isWorking() const { return AccountServices::shared()->connections->eventsRunning(*this); }

bool AccountModel::GoOn() const {
  const InternetCheck& net = InternetCheck::sharedInternet();
  return enabled() && net.Internet() && !net.Sleeping() && !gTerminating.load();
}

bool AccountModel::ShowFetchProgress() const {
  for (const FolderPtr& f : AllFolders()) {
    if (!f->disabled() && !f->hided() && f->standardFolderid() <= 50 && f->fetched() == 0) return true;
  }
  return false;
}

bool AccountModel::AllFetched() const {
  for (const FolderPtr& f : AllFolders()) {
    if (f->fetched() == 0) return false;
  }
  return true;
}

QString AccountModel::accountUserNamePlusCounts() const {
  QString text = userName();
  qint64 local = 0, online = 0;
  auto contributes = [](const AccountModel& a) {
    const bool show = a.ShowFetchProgress() || a.isExchange();
    return a.onlineCount_ > 0 && a.localCount_ > 0 && a.localCount_ < a.onlineCount_ && show && a.firstUpdateCycle_;
  };
  if (isAll()) {
    if (auto registry = AccountDirectory::shared()) {
      for (const AccountModelPtr& a : registry->RealAccounts()) {
        if (contributes(*a)) {
          local += a->localCount_;
          online += a->onlineCount_;
        }
      }
    }
  } else if (!isLocal() && contributes(*this)) {
    local = localCount_;
    online = onlineCount_;
  }
  if (local > 0 && online > 0) {
    const qint64 percent = local * 100 / online;
    if (percent > 0 && percent < 90 && !AllFetched()) {
      text += QStringLiteral(" - %1 %2%").arg(QStringLiteral("Initialization")).arg(percent);
      text += QStringLiteral(" - %1/%2").arg(local).arg(online);
    }
  }
  // A red mark alone does not say what went wrong: the hover text does.
  // The bubble is one line, as the progress is joined to the name.
  if (const QString error = errorText(); !error.isEmpty()) text += QStringLiteral(" - ") + error;
  return text;
}

QColor AccountModel::color() {
  AccountSettings s = settings();
  if (s.colorAccountChoose == 2 && s.colorAccount.isValid()) return s.colorAccount;
  if (s.colorAccountChoose == 1) {
    if (!s.colorAccount.isValid()) {
      const QColor c = AccountPicture::averageColor(s.profileIcon);
      updateSettings([&](AccountSettings& t) {
        if (!t.colorAccount.isValid()) t.colorAccount = c;
      });
    }
    return settings().colorAccount;
  }
  if (s.colorAccountChoose == 0) return QColor(0, 0, 0, 0);
  return QColor::fromHsvF(0, 1, 1, 0.1f);
}

void AccountModel::LoadAccount(bool shownNow, std::function<void()> block) {
  if (!enabled() || !store_) return;
  const QString path = accountPath();
  if (path.isEmpty()) return;
  // A quit under way opens no store: it would never be closed.
  auto ticket = beginLoadWork();
  if (!ticket) return;
  if (Error e = OpenStore()) qWarning("[***ERROR***] LoadAccount %s %s", qPrintable(e.description), qPrintable(mail()));
  CheckFolders(Folders());
  AssignColorsx(true);
  // The block holds the account only through its ticket, and lets go of what it was given (which
  // may hold the account too) before the ticket ends.
  ConcurrentQueue::global(shownNow ? QueuePriority::High : QueuePriority::Background)->async([ticket, shownNow, block]() mutable {
    const auto& self = ticket->account();
    struct LetGo {
      std::function<void()>& block;
      ~LetGo() { block = nullptr; }
    } letGo{block};
    if (self->loadsEnded()) return;
    self->store_->PostLoad(shownNow);
    self->SweepRowsOnMissingFolders();
    std::vector<std::function<void()>> waiting;
    {
      std::lock_guard lock(self->loadedMutex_);
      self->loaded_ = true;
      waiting.swap(self->whenLoaded_);
    }
    for (const FolderPtr& f : self->AllFolders()) f->UpdateUnread();
    if (block) block();
    for (const auto& w : waiting) w();
  });
}

quint64 AccountModel::SweepRowsOnMissingFolders() {
  const MessageStorePtr messages = this->messages();
  if (!messages) return 0;
  QSet<qint64> present;
  bool server = false;
  for (const FolderPtr& f : AllFolders()) {
    present.insert(f->rowid());
    server = server || f->standardFolderid() == kFolderInbox;
  }
  // Without its folders (a store whose folder rows did not load) every row would look orphaned.
  if (!server) return 0;
  const MessageRows::FolderRemoval out = messages->rows().RemoveFolderMessages([&](qint64 id) { return !present.contains(id); });
  if (!out.ok) SystemLog(kLogWordError, QStringLiteral("Sweep %1: rows on folders that are gone not all removed").arg(mail()));
  if (!out.deleted.isEmpty() || !out.kept.isEmpty())
    SystemLog(kLogWordDebug, QStringLiteral("Sweep %1: %2 messages of folders that are gone deleted, %3 kept in other folders")
                                   .arg(mail())
                                   .arg(out.deleted.size())
                                   .arg(out.kept.size()));
  return quint64(out.deleted.size() + out.kept.size());
}

void AccountModel::whenLoaded(std::function<void()> block) {
  if (!block) return;
  {
    std::lock_guard lock(loadedMutex_);
    if (!loaded_) {
      whenLoaded_.push_back(std::move(block));
      return;
    }
  }
  block();
}

void AccountModel::LoadAccountAndConnection() {
  auto self = shared_from_this();
  LoadAccount(true, [self] { AccountServices::shared()->connections->LoadConnection(self); });
}

Error AccountModel::CloseDb() {
  if (!store_) return {};
  StopStoreWork();
  // The store takes its writer queues in their one order before the files close.
  Error e = store_->CloseDb();
  storeOpen_ = false;
  return e;
}

Error AccountModel::OpenStore() {
  const QString path = accountPath();
  if (!store_ || path.isEmpty()) return Error(kSkylarkErrorDomain, 1, QStringLiteral("The account has no store"));
  // Opening again would replace the databases under readers that still hold them.
  if (storeOpen_) return {};
  Error e = store_->InitDb(path);
  storeOpen_ = true;
  // Made once the files are open, so the search rows left behind by the last run catch up.
  if (!e) messages();
  return e;
}

void AccountModel::OpenFromSleep() {
  if (!storeOpen()) reportError(OpenStore(), QStringLiteral("opening the account's store after sleep"));
}

void AccountModel::CloseForSleep() {
  if (const Error e = CloseDb()) SystemLog(kLogWordError, QStringLiteral("CloseForSleep %1: %2").arg(mail(), e.description));
}

void AccountModel::StartUpdate() {
  if (isAll() || isLocal() || redoDraftTimer_) return;
  std::weak_ptr<AccountModel> weak = weak_from_this();
  DispatchTimerOptions options;
  options.fireAtOnce = true;
  options.clock = AccountServices::shared()->clock;
  redoDraftTimer_ = DispatchTimer::start(std::chrono::seconds(120), ConcurrentQueue::global(QueuePriority::Background),
                                         [weak] {
                                           auto self = weak.lock();
                                           if (!self || !self->GoOn() || !self->started()) return;
                                           const auto redo = AccountServices::shared()->redo;
                                           redo->RedoDraft(self);
                                           redo->RedoSend(self);
                                           redo->RedoOperations(self);
                                         },
                                         options);
}

// The user's own read and star changes, kept until the sync has seen them, so a flag sync
// from the server does not undo a change still on its way there.
void AccountModel::setUserUnreading(qint64 rowid) { changeMark(userChangedUnread_, rowid, true); }
bool AccountModel::isUnreadingByUser(qint64 rowid) const { return hasMark(userChangedUnread_, rowid); }
void AccountModel::removeUserUnreading(qint64 rowid) { changeMark(userChangedUnread_, rowid, false); }
void AccountModel::setUserStarring(qint64 rowid) { changeMark(userChangedStar_, rowid, true); }
bool AccountModel::isStarringByUser(qint64 rowid) const { return hasMark(userChangedStar_, rowid); }
void AccountModel::removeUserStarring(qint64 rowid) { changeMark(userChangedStar_, rowid, false); }

void AccountModel::changeMark(QSet<qint64>& marks, qint64 rowid, bool on) {
  std::lock_guard l(marksMutex_);
  if (on)
    marks.insert(rowid);
  else
    marks.remove(rowid);
}
bool AccountModel::hasMark(const QSet<qint64>& marks, qint64 rowid) const {
  std::lock_guard l(marksMutex_);
  return marks.contains(rowid);
}

}  // namespace skylark
