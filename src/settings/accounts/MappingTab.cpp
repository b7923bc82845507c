// The Mapping tab's rows, its menus over one shared item list, and its jobs on the worker.
#include "settings/accounts/MappingTab.h"

#include <QLineEdit>
#include <QTimer>

#include "accounts/AccountModel.h"
#include "accounts/AccountServices.h"
#include "accounts/AccountsController.h"
#include "core/Localized.h"
#include "model/FolderModel.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KAlert.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KCheckBox.h"
#include "platform/ui/KPopUpButton.h"
#include "platform/ui/KTextField.h"
#include "settings/accounts/ConfigController.h"
#include "settings/accounts/RecordSaves.h"

namespace skylark {

namespace {

// One role's row. `label` is the untranslated text, passed through L() when the row is built;
// `code` is the standard-folder code and also the key of the row's pop-up in `pops_`; `y` is the
// label's, and the pop-up is placed a few points less.
struct Row {
  const char* label;
  qint64 code;
  bool right;
  double y;
};

// The rows in the order they are built: the nine on the left, then the three on the right.
constexpr Row kRows[] = {
    {"Inbox:", kFolderInbox, false, 30},      {"Starred:", kFolderStarred, false, 60}, {"Important:", kFolderImportant, false, 90},
    {"Draft:", kFolderDrafts, false, 120},    {"Spam:", kFolderSpam, false, 150},      {"Trash:", kFolderTrash, false, 180},
    {"All Mail:", kFolderAllMail, false, 210}, {"Archive:", kFolderArchive, false, 240}, {"Sent:", kFolderSentMail, false, 270},
    {"To Do:", kFolderTodo, true, 30},        {"Memo:", kFolderMemo, true, 60},        {"Done:", kFolderDone, true, 90},
};

// How long typing in the IMAP root must pause before it is stored. Each edit restarts the timer,
// so a root typed without such a pause is written once.
constexpr int kRootSaveDelayMs = 500;

// The two address domains of Google's consumer mail, where the server keeps sent mail itself.
bool consumerGoogleAddress(const QString& mail) {
  return mail.endsWith(QStringLiteral("@gmail.com")) || mail.endsWith(QStringLiteral("@googlemail.com"));
}

}  // namespace

// The item list exists before build() runs because each pop-up is given it there. The controls
// hold no account's values until Refresh is called.
MappingTab::MappingTab(const QRectF& frame, std::shared_ptr<ConfigController> config, AccountSheetPorts ports)
    : AccountSheetTab(frame, std::move(config), std::move(ports)), items_(std::make_shared<KPopUpItemModel>()) {
  setObjectName(QStringLiteral("MappingTab"));
  saves_ = std::make_unique<RecordSaves>(ports_.worker, ports_.registry, [this](const AccountModelPtr& a, const Error& e) { saveEnded(a, e); });
  build();
  QPointer<MappingTab> self(this);
  // The notice comes from the accounts' queues; it is taken on the main queue.
  observers_.push_back(NotificationCenter::defaultCenter().addObserver(kFoldersUpdated, MainQueue::shared(), [self](const Notification&) {
    if (self) self->FolderUpdated();
  }));
}

// Defined here, where RecordSaves is a complete type; the header only declares it, and its
// unique_ptr could not be destroyed there.
MappingTab::~MappingTab() = default;

std::shared_ptr<AccountModel> MappingTab::shown() const { return config_ ? config_->selectedConfigAcc().value() : nullptr; }

void MappingTab::build() {
  const auto label = [this](double x, double y, double w, const QString& text) {
    auto* l = new KTextField(QRectF(x, y, w, 30), KTextField::kLabel);
    l->setStringValue(text);
    l->setAlignment(KTextCell::Alignment::right);
    addSubview(l);
    return l;
  };
  const auto popUp = [this](double x, double y, qint64 code) {
    auto* p = new KPopUpButton(QRectF(x, y, 140, 30));
    p->setMenuName(QStringLiteral("MappingMenu_%1").arg(code));
    p->setSharedItems(items_);
    QPointer<MappingTab> self(this);
    p->setAction([self, code](KPopUpButton* sender) {
      const KPopUpItem* item = sender->selectedItem();
      if (!self || !item) return;
      // Plain folders have tag 0 too, so the tag alone does not mark "[None]"; only that item also
      // lacks a rowid.
      if (item->tag == 0 && !item->representedObject.isValid()) self->FolderNulled(code);
      else self->FolderSelected(code, item->representedObject.toLongLong());
    });
    addSubview(p);
    pops_.insert(code, p);
    return p;
  };
  const auto check = [this](double x, double y, double w, const QString& title) {
    auto* b = new KCheckBox(QRectF(x, y, w, 23));
    b->setTitle(title);
    addSubview(b);
    return b;
  };
  const auto push = [this](const QRectF& frame, const QString& title) {
    auto* b = new KButton(frame);
    b->setTitle(title);
    addSubview(b);
    return b;
  };
  const auto row = [&](const Row& r) {
    // A label is 140 wide and its pop-up starts 10 further on: -40 + 140 + 10 = 110 on the left,
    // 200 + 140 + 10 = 350 on the right.
    const double labelX = r.right ? 200 : -40, popX = r.right ? 350 : 110;
    KTextField* l = label(labelX, r.y, 140, L(r.label));
    // The Sent pop-up sits one point lower than the others.
    popUp(popX, r.y - (r.code == kFolderSentMail ? 4 : 5), r.code);
    // These two labels are kept because Refresh hides them together with their pop-ups for some
    // kinds of account.
    if (r.code == kFolderArchive) textFieldArc = l;
    if (r.code == kFolderAllMail) textFieldTAll = l;
  };
  for (const Row& r : kRows)
    if (!r.right) row(r);
  copySentBtn = check(110, 300, 370, L("Save sent mail in the sent folder"));
  copySentBtn->setActionBlock(switchSaver(&AccountSettings::copySent));
  imapRootText = label(-40, 330, 140, L("IMAP root:"));
  textFieldImapRoot = new KTextField(QRectF(110, 330, 120, 20), KTextField::kEditable);
  textFieldImapRoot->setTag(100);
  textFieldImapRoot->setTruncatesLastVisibleLine(true);
  addSubview(textFieldImapRoot);
  rootTimer_ = new QTimer(this);
  rootTimer_->setSingleShot(true);
  rootTimer_->setInterval(kRootSaveDelayMs);
  QObject::connect(rootTimer_, &QTimer::timeout, this, [this] { rootTyped(); });
  // Qt sends textEdited for the user's own edits and not for setText, so text put in by the
  // program does not start a save.
  QObject::connect(textFieldImapRoot->lineEdit(), &QLineEdit::textEdited, this, [this] { rootTimer_->start(); });
  lazymapping = check(110, 360, 300, L("Automap Folders"));
  lazymapping->setActionBlock(switchSaver(&AccountSettings::autoMapping));
  applyBtn = push(QRectF(107, 386, 140, 24), L("Rescan"));
  applyBtn->setActionBlock([this](KButton*) { Rescan(); });
  for (const Row& r : kRows)
    if (r.right) row(r);
  toDoBtn = push(QRectF(343, 116, 154, 30), L("Create Custom Folders"));
  // The choice is made at the click by the same test that gives the button its title in Refresh:
  // an account with a To Do folder gets Delete, any other gets Create.
  toDoBtn->setActionBlock([this](KButton*) {
    const auto account = shown();
    if (account && account->GetStandardFolder(kFolderTodo)) DeleteCustomFolders();
    else CreateCustomFolders();
  });
  pops_.value(kFolderArchive)->setHidden(true);
  // A refused write, in the store's words, in the right column under the custom folders' button.
  saveLine = new KTextField(QRectF(258, 160, 272, 64), KTextField::kLabel);
  saveLine->textCell().setWraps(true);
  saveLine->setTextColor(QColor(200, 30, 30));
  saveLine->setTruncatesLastVisibleLine(true);
  saveLine->setHidden(true);
  addSubview(saveLine);
}

// The pointer to member lets one body serve both switches. The account is looked up at the click,
// so the block stays right when the sheet moves to another account.
std::function<void(KButton*)> MappingTab::switchSaver(bool AccountSettings::*field) {
  return [this, field](KButton* sender) {
    const auto account = shown();
    if (!account) return;
    const bool on = sender->state() == kOnState;
    // Called while the settings still hold the old value; updateSettings replaces it on the next
    // line. rootTyped keeps the same order.
    saves_->willChange(account);
    account->updateSettings([on, field](AccountSettings& s) { s.*field = on; });
    saveRecord(account);
  };
}

// Safe to repeat: everything is set from the account again. The rows are shown or hidden first,
// then the shared list is replaced, and the selections come last because they are looked up in
// that list.
void MappingTab::Refresh() {
  const auto account = shown();
  if (!account) return;
  ++rebuilds_;
  // Counts for every rebuild, also those after a user's choice, so a folder notice soon after one
  // waits out the gap.
  lastRebuild_.restart();
  toDoBtn->setEnabled(true);
  copySentBtn->setState(account->settings().copySent ? kOnState : kOffState);
  const qint64 key = account->keyProvider();
  const bool generic = key == kProviderGenericImap;
  imapRootText->setHidden(!generic);
  textFieldImapRoot->setHidden(!generic);
  textFieldImapRoot->setEnabled(generic);
  // A running timer means the user has typed a root that is not stored yet; a rebuild caused by a
  // folder notice must not wipe it.
  if (generic && !rootTimer_->isActive()) textFieldImapRoot->setStringValue(account->settings().imapRootVar);
  textFieldTAll->setHidden(generic);
  popUp(kFolderAllMail)->setHidden(generic);
  lazymapping->setState(account->settings().autoMapping ? kOnState : kOffState);
  copySentBtn->setHidden(consumerGoogleAddress(account->mail()) || account->isPopAccount());
  const bool gmail = key == kProviderGmail;
  textFieldArc->setHidden(gmail);
  popUp(kFolderArchive)->setHidden(gmail);
  popUp(kFolderArchive)->setEnabled(!gmail);
  toDoBtn->setTitle(account->GetStandardFolder(kFolderTodo) ? L("Delete Custom Folders") : L("Create Custom Folders"));

  // One list for all twelve: a folder holding any code is disabled in every menu, so the menus
  // differ only in their selection.
  QList<KPopUpItem> items;
  const QList<FolderPtr> folders = account->OrderedFoldersWithStandardFirstMapping();
  items.reserve(folders.size() + 1);
  KPopUpItem none;
  none.title = L("[None]");
  items.append(none);
  for (const FolderPtr& f : folders) {
    const qint64 code = f->standardFolderid();
    // Neither of these codes has a row in this tab, so their folders are left out of the menus.
    if (code == kFolderSkylark || code == kFolderMute) continue;
    KPopUpItem item;
    item.title = f->name();
    item.tag = code;
    item.representedObject = f->rowid();
    // A folder holding the Trash code gets that code as its tag and is disabled, though the Trash
    // row can still select it by tag; a plain folder has tag 0 and can be chosen.
    item.enabled = code == 0;
    items.append(item);
  }
  items_->setItems(std::move(items));
  for (auto it = pops_.cbegin(); it != pops_.cend(); ++it) {
    // Tag 0 is "[None]" and the plain folders: a row whose role nobody holds shows no title.
    if (!it.value()->selectItemWithTag(it.key())) it.value()->selectItemAtIndex(-1);
  }
}

// The first notice sets a timer and later ones are dropped until it fires. With the last rebuild
// 100 ms ago the wait is 250 - 100 = 150 ms; after 300 ms, or with no rebuild yet, it is 0, and
// the rebuild still runs from the event loop, so a burst shares it.
void MappingTab::FolderUpdated() {
  if (rebuildPending_) return;
  rebuildPending_ = true;
  const qint64 wait = lastRebuild_.isValid() ? std::max<qint64>(0, kRebuildGapMs - lastRebuild_.elapsed()) : 0;
  QPointer<MappingTab> self(this);
  QTimer::singleShot(static_cast<int>(wait), this, [self] {
    if (!self) return;
    // Cleared before Refresh, so a notice from here on plans another rebuild and is not lost.
    self->rebuildPending_ = false;
    self->Refresh();
  });
}

// Takes the role from its present holder in memory only and adds that folder to `writes`; the
// caller must pass the list to writeFolders for it to be stored. Without a holder the list stays
// as it was.
void MappingTab::EraseOldSpecial(const std::shared_ptr<AccountModel>& account, qint64 code, QList<FolderPtr>& writes) {
  if (const FolderPtr old = account->GetStandardFolder(code)) {
    old->setStandardFolderid(0);
    writes.append(old);
  }
}

void MappingTab::FolderSelected(qint64 code, qint64 folderRowid) {
  if (const auto account = shown()) {
    const FolderPtr folder = account->isFolderPresentId(folderRowid);
    // Only a plain folder can take a role: one that holds another is disabled in every menu.
    if (folder && folder->standardFolderid() == 0) {
      // The old holder comes first in the list and the new one second. Moving Archive from folder
      // A to B writes A with code 0, then B with the Archive code.
      QList<FolderPtr> writes;
      EraseOldSpecial(account, code, writes);
      folder->setStandardFolderid(code);
      writes.append(folder);
      writeFolders(account, writes);
    }
  }
  // Runs also when the choice was refused: the pop-up has already moved to the clicked item, and
  // this puts it back to the folder that holds the role.
  Refresh();
}

// For a row nobody holds the list stays empty and writeFolders returns at once, so nothing is
// written.
void MappingTab::FolderNulled(qint64 code) {
  if (const auto account = shown()) {
    QList<FolderPtr> writes;
    EraseOldSpecial(account, code, writes);
    writeFolders(account, writes);
  }
  Refresh();
}

void MappingTab::writeFolders(const std::shared_ptr<AccountModel>& account, const QList<FolderPtr>& folders) {
  if (folders.isEmpty() || !ports_.worker) return;
  // Goes up here and comes down in a block on the main queue after the last folder of this batch,
  // so a batch counts as one write however many folders it has.
  ++pendingWrites_;
  QPointer<MappingTab> self(this);
  // The codes are already in memory, so the menus and the next operation see them; the Folder
  // table follows on the worker, in the order of the choices.
  ports_.worker->async([self, account, folders] {
    for (const FolderPtr& f : folders) account->UpdateAccFolder(f);
    MainQueue::shared()->async([self] {
      if (self) --self->pendingWrites_;
    });
  });
}

void MappingTab::saveRecord(const std::shared_ptr<AccountModel>& account) {
  if (!ports_.registry) return;
  QPointer<MappingTab> self(this);
  // The save is counted only when `save` answers true; the block passed to it takes the count down
  // again.
  if (saves_->save(account, false, {}, [self] {
        if (self) --self->pendingWrites_;
      }))
    ++pendingWrites_;
}

// Success clears and hides the line, so an earlier failure does not stay on show. On failure the
// controls are reloaded only when the account is still the one shown.
void MappingTab::saveEnded(const std::shared_ptr<AccountModel>& account, const Error& error) {
  saveLine->setStringValue(error.ok() ? QString() : error.description);
  saveLine->setHidden(error.ok());
  if (error.ok() || account != shown()) return;
  // The root typed is given up with its write: the field shows the stored one again.
  rootTimer_->stop();
  Refresh();
}

// Spaces at the ends do not count: "INBOX " typed over a stored "INBOX" is the same root and
// writes nothing. The hidden test leaves out accounts that have no root field.
void MappingTab::rootTyped() {
  const auto account = shown();
  if (!account || textFieldImapRoot->isHidden()) return;
  const QString root = textFieldImapRoot->stringValue().trimmed();
  if (root == account->settings().imapRootVar) return;
  saves_->willChange(account);
  account->updateSettings([root](AccountSettings& s) { s.imapRootVar = root; });
  saveRecord(account);
}

// The button is disabled until `done` runs on the main queue, so the same job cannot be started
// twice from it. `job` runs on the worker and must not touch the tab or its controls; it gets the
// account shown at the click, kept alive by the capture.
void MappingTab::runJob(KButton* button, std::function<void(const std::shared_ptr<AccountModel>&)> job, bool refreshAfter) {
  button->setEnabled(false);
  const auto account = shown();
  QPointer<MappingTab> self(this);
  QPointer<KButton> sender(button);
  const auto done = [self, sender, refreshAfter] {
    if (sender) sender->setEnabled(true);
    if (self && refreshAfter) self->Refresh();
  };
  // With no account shown there is nothing to do, and the button is given back all the same.
  if (!account || !ports_.worker) {
    MainQueue::shared()->async(done);
    return;
  }
  ports_.worker->async([account, job = std::move(job), done] {
    job(account);
    MainQueue::shared()->async(done);
  });
}

void MappingTab::Rescan() {
  runJob(
      applyBtn,
      [](const std::shared_ptr<AccountModel>& account) {
        account->UpdateAccFolders();
        // Sent after the folders have been read. This tab's own observer takes it and rebuilds
        // through FolderUpdated, within the gap, which is why no refresh is asked of runJob.
        AccountServices::notify(Notification(kFoldersUpdated));
      },
      false);
}

void MappingTab::CreateCustomFolders() {
  // The result is dropped; the refresh afterwards shows what came of it, since the button's title
  // depends on whether a To Do folder now exists.
  runJob(toDoBtn, [](const std::shared_ptr<AccountModel>& account) { (void)account->CreateCustomFolders(true); }, true);
}

void MappingTab::DeleteCustomFolders() {
  const auto account = shown();
  if (!account) return;
  // The server deletes the folders with every message in them: the user is asked first.
  QStringList lines;
  // Only roles that have a folder get a line, for example a name followed by "(12 messages)" in
  // brackets, so the question lists just what will go.
  for (qint64 code : {kFolderTodo, kFolderMemo, kFolderDone}) {
    if (const FolderPtr f = account->GetStandardFolder(code))
      lines << QStringLiteral("%1 (%2)").arg(f->name(), L("%1 messages").arg(f->count()));
  }
  KAlert alert(this);
  alert.setAlertStyle(KAlert::Style::warning);
  alert.setMessageText(L("Delete the custom folders and the mail in them?"));
  alert.setInformativeText(L("These folders are deleted on the server with every message they hold:") + QStringLiteral("\n") +
                           lines.join(QStringLiteral("\n")));
  alert.addButtonWithTitle(L("Cancel"));
  alert.addButtonWithTitle(L("Delete"));
  // Buttons answer in the order they were added, from `kFirstButtonReturn`: Cancel is that value
  // and Delete is one more. Any other answer leaves the folders alone, so adding a button before
  // Delete would change this test.
  if (alert.runModalSheetForWindow(nullptr) != KAlert::kFirstButtonReturn + 1) return;
  runJob(toDoBtn, [](const std::shared_ptr<AccountModel>& account) { (void)account->DeleteCustomFolders(); }, true);
}

}  // namespace skylark
