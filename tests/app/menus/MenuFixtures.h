// A main menu over fake ports for the menu tests: accounts with generated folders, a selection
// of messages by account, and windows that can be put in front.
#pragma once

#include "accounts/AccountModel.h"
#include "app/menus/MainMenuController.h"
#include "app/menus/MainMenuModel.h"
#include "app/menus/MainMenuPorts.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "accounts/ProviderModel.h"
#include "model/ModelServices.h"
#include "model/UidFlags.h"
#include "platform/ui/KWindow.h"

#include <QApplication>
#include <QPointer>
#include <QTest>

#include <algorithm>
#include <memory>

namespace skylark::testing {

// Tests set the public fields directly and the overrides hand them back, so a changed field shows
// on the next call. The queries are const, which is why the two call counters are mutable.
class FakeMenuPorts final : public MainMenuPorts {
 public:
  // A QPointer turns null when the widget is destroyed, so mainWindow() then gives null instead of
  // a dangling pointer.
  QPointer<QWidget> main;
  bool allInbox = false;
  qint64 folderCode = 0;
  QList<std::shared_ptr<AccountModel>> accounts;
  // Keyed by the raw address of the model, so a model must stay alive, normally through accounts,
  // as long as its entry is used. An account without an entry gives an empty list.
  QHash<const AccountModel*, QList<std::shared_ptr<FolderModel>>> folders;
  QList<std::shared_ptr<LightModel>> selection;
  mutable int folderLookups = 0;

  QWidget* mainWindow() const override { return main; }
  bool isAllInbox() const override { return allInbox; }
  QList<std::shared_ptr<LightModel>> selectedMessages() const override { return selection; }
  std::shared_ptr<AccountModel> accountForId(qint64 rowid) const override {
    for (const auto& a : accounts)
      if (a->rowid() == rowid) return a;
    return nullptr;
  }
  QList<std::shared_ptr<AccountModel>> realAccounts() const override { return accounts; }
  QList<std::shared_ptr<FolderModel>> foldersOf(const std::shared_ptr<AccountModel>& account) const override {
    ++folderLookups;
    return folders.value(account.get());
  }
  // A folder that is set wins; folderCode counts only while folder is null.
  qint64 selectedFolderCode() const override { return folder ? folder->standardFolderid() : folderCode; }

  // What a menu opening captures.
  QList<std::shared_ptr<LightModel>> focused;  // empty: the list's selection
  std::shared_ptr<FolderModel> folder;
  std::shared_ptr<AccountModel> account;
  MenuListState list;
  mutable int captures = 0;
  QList<std::shared_ptr<LightModel>> focusedMessages() const override {
    // Counts how often the focused messages were asked for; the other capture queries leave the
    // counter alone.
    ++captures;
    return focused.isEmpty() ? selection : focused;
  }
  std::shared_ptr<FolderModel> selectedFolder() const override { return folder; }
  std::shared_ptr<AccountModel> selectedAccount() const override { return account; }
  MenuListState listState() const override { return list; }
  QList<std::shared_ptr<LightModel>> archivable(const QList<std::shared_ptr<LightModel>>& messages,
                                               const std::shared_ptr<FolderModel>&) const override {
    // Keeps the order of the input, skips null messages and ignores the folder argument.
    QList<std::shared_ptr<LightModel>> out;
    for (const auto& m : messages)
      if (m && m->isFolderInbox()) out << m;
    return out;
  }

  // Accounts 1…n, each with `perAccount` folders named "A<account>/F<i>".
  void addAccounts(int n, int perAccount) {
    for (int i = 1; i <= n; ++i) {
      auto a = std::make_shared<AccountModelImap>();
      a->setRowid(i);
      QList<std::shared_ptr<FolderModel>> list;
      for (int f = 0; f < perAccount; ++f) {
        // This local hides the member of the same name, so the folder shown by the fixture stays
        // as it was.
        auto folder = FolderModel::init();
        // Accounts count from 1 and folders from 0: the third folder of account 2 is "A2 F2".
        folder->setName(QStringLiteral("A%1 F%2").arg(i).arg(f));
        list << folder;
      }
      folders.insert(a.get(), list);
      accounts << a;
    }
  }
  std::shared_ptr<LightModel> messageOf(int account) const {
    auto m = std::make_shared<LightModel>();
    // The account number is 1-based, as in addAccounts. A number outside the list gives a null
    // account, since value() returns a default instead of failing.
    m->setAcc(accounts.value(account - 1));
    return m;
  }
};

// An account with standard folders (rowid = account * 100 + code) and plain ones.
struct Account {
  std::shared_ptr<AccountModelImap> model = std::make_shared<AccountModelImap>();
  QHash<qint64, FolderPtr> standard;
  QList<FolderPtr> plain;

  // Account 2 with code 11 gives rowid 211, and its first plain folder gets 250. Codes must stay
  // below 50, or a standard folder could take the rowid of a plain one.
  explicit Account(qint64 id, const QList<qint64>& codes = {kFolderInbox, kFolderStarred, kFolderImportant, kFolderTrash, kFolderSpam,
                                                            kFolderAllMail},
                   int plainFolders = 2) {
    model->setRowid(id);
    auto provider = ProviderModel::init();
    provider->setKeyProvider(0);
    model->setProvider(provider);
    for (qint64 code : codes) standard[code] = folder(id * 100 + code, code, QStringLiteral("S%1").arg(code));
    for (int i = 0; i < plainFolders; ++i) plain << folder(id * 100 + 50 + i, 0, QStringLiteral("P%1").arg(i));
  }
  // Links both ways: the folder knows its account and the account lists the folder. The fields are
  // filled in before AddAccFolder hands the folder over.
  FolderPtr folder(qint64 rowid, qint64 code, const QString& name) {
    FolderPtr f = FolderModel::init();
    f->setRowid(rowid);
    f->setStandardFolderid(code);
    f->setSelectable(true);
    f->setName(name);
    f->setAcc(model);
    model->AddAccFolder(f);
    return f;
  }
  // By name, as the account's folder list gives them.
  QList<FolderPtr> all() const {
    QList<FolderPtr> list = standard.values();
    list << plain;
    // QHash gives its values in no fixed order, so the sort makes the list repeatable. Names
    // compare as text: "P0" comes before "S1", and "S10" before "S2".
    std::sort(list.begin(), list.end(), [](const FolderPtr& x, const FolderPtr& y) { return x->name() < y->name(); });
    return list;
  }
  // A message of this account lying in the folders given (uid 1 each, or the uid given).
  LightModelPtr message(const QList<FolderPtr>& in, qint64 thread = 0, qint64 uid = 1, qint64 flags = kFlagSeen) const {
    auto m = std::make_shared<LightModel>();
    m->setAcc(model);
    m->setThreadid(thread);
    // The uid and flags are shared by the entries of the message; an empty list leaves it in no
    // folder.
    for (const FolderPtr& f : in) m->InsertFolderEntry(FolderEntry{f->rowid(), uid, flags});
    return m;
  }
};

// A window of the given document type, shown and made the active window.
inline void activate(QWidget& w) {
  // A hidden window cannot become active, so show() goes first. The wait ends after 1000 ms and
  // its result is dropped: a platform that never activates windows delays the test but does not
  // fail it here.
  w.show();
  QApplication::setActiveWindow(&w);
  w.activateWindow();
  (void)QTest::qWaitForWindowActive(&w, 1000);
}

}  // namespace skylark::testing
