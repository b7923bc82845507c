// A fake application controller for the sidebar's tests: accounts as records, the selection
// handed straight back to the sidebar as the controller does on the main queue, and recorders
// of the commands the sidebar starts.
#pragma once

#include <QApplication>
#include <QMimeData>

#include <initializer_list>
#include <memory>
#include <mutex>

#include "platform/ui/KScheduler.h"
#include "platform/ui/KTableViewDataSource.h"
#include "ui/sidebar/FolderTree.h"
#include "ui/sidebar/Sidebar.h"
#include "ui/sidebar/SidebarLogic.h"

namespace skylark::testing {

// Time stands still for the test's length; KScheduler::advance moves it.
struct ManualClock {
  ManualClock() { KScheduler::shared().useManualClock(); }
  ~ManualClock() { KScheduler::shared().useSystemClock(); }
};

// A folder key that reads well in failures: account id × 1000 + code.
inline FolderKey folderKey(qint64 account, qint64 code) { return FolderKey{account, account * 1000 + code, false}; }

inline SidebarFolder folderOf(qint64 account, qint64 code, const QString& name, const QString& unread = {},
                              const QString& count = {}) {
  SidebarFolder f;
  f.key = folderKey(account, code);
  f.code = code;
  f.name = name;
  f.unread = unread;
  f.count = count;
  return f;
}

// The standard name of each code the sidebar lists.
inline QString codeName(qint64 code) {
  switch (code) {
    case 1: return QStringLiteral("Inbox");
    case 2: return QStringLiteral("Starred");
    case 3: return QStringLiteral("Important");
    case 4: return QStringLiteral("Drafts");
    case 5: return QStringLiteral("Sent");
    case 7: return QStringLiteral("Trash");
    case 8: return QStringLiteral("Spam");
    case 10: return QStringLiteral("Notes");
    case 11: return QStringLiteral("To Do");
    case 12: return QStringLiteral("Memo");
    case 13: return QStringLiteral("Done");
    case 52: return QStringLiteral("Sending");
    case 53: return QStringLiteral("To Read");
    case 54: return QStringLiteral("Today");
    case 55: return QStringLiteral("Search");
    case 56: return QStringLiteral("All Mail");
    case 101: return QStringLiteral("Mute");
    default: return QStringLiteral("Folder %1").arg(code);
  }
}

inline const std::initializer_list<qint64> kAllCodes = {1, 2, 3, 4, 5, 55, 7, 53, 54, 10, 11, 13, 12, 52, 8, 101, 56};

inline SidebarAccount accountOf(qint64 id, const QString& name, std::initializer_list<qint64> codes = kAllCodes) {
  SidebarAccount a;
  a.id = id;
  a.isAll = id < 0;
  a.userName = name;
  a.mail = name.toLower() + QStringLiteral("@example.org");
  a.color = QColor::fromHsv(int(id * 70) % 360, 160, 220);
  for (qint64 code : codes) {
    SidebarFolder f = folderOf(id, code, codeName(code));
    f.aggregate = a.isAll;
    a.standard.insert(code, f);
  }
  return a;
}

// Folders from lines "path" or "path=code", parents found by path; row ids 1000 × id + line.
inline TreeAccount treeOf(qint64 id, const QString& user, const QStringList& lines) {
  TreeAccount a;
  a.id = id;
  a.userName = user;
  QHash<QString, qint64> rowOf;
  qint64 row = 1;
  for (const QString& line : lines) {
    const QString path = line.section('=', 0, 0);
    TreeFolder f;
    f.key = FolderKey{id, id * 1000 + row, false};
    f.code = line.contains('=') ? line.section('=', 1).toLongLong() : 0;
    f.path = path;
    f.name = path.section('/', -1);
    f.position = 100 - row;  // the reverse of the listed order
    f.parent = path.contains('/') ? rowOf.value(path.section('/', 0, -2), 0) : 0;
    rowOf.insert(path, f.key.folder);
    a.folders << f;
    ++row;
  }
  return a;
}

class FakeSidebarLogic : public SidebarLogic {
 public:
  QList<SidebarAccount> accountList;
  qint64 selectedAccount = 0;
  FolderKey selected;
  SidebarPrefs settings;
  Sidebar* sidebar = nullptr;  // told of selections, as the controller does
  QList<FolderKey> selections;
  QList<std::tuple<QList<DraggedMessage>, qint64, bool>> moves;
  QStringList notices;
  QHash<qint64, qint64> sending;
  mutable std::mutex mutex;
  QList<std::pair<FolderKey, QString>> imports;  // folder, file name
  QList<FolderKey> refreshes;

  QHash<qint64, QList<TreeAccount>> trees;  // by the account shown
  QList<TreeAccount> folderTrees(qint64 id) const override {
    std::lock_guard l(mutex);
    return trees.value(id);
  }
  QString statePath;
  QString expandedStatePath() const override { return statePath; }
  QList<SidebarAccount> accounts() const override { return accountList; }
  qint64 selectedAccountId() const override { return selectedAccount; }
  void selectAccount(qint64 id) override {
    selectedAccount = id;
    if (sidebar) sidebar->selectedAccountChanged();
  }
  FolderKey selectedFolder() const override { return selected; }
  void selectFolder(const FolderKey& key) override {
    selections << key;
    if (key == selected) return;
    selected = key;
    if (sidebar) sidebar->selectedFolderChanged(key);
  }
  SidebarPrefs prefs() const override { return settings; }
  void setShowHidden(bool on) override {
    settings.showHidden = on;
    if (sidebar) sidebar->layoutChanged();
  }
  bool moveMessages(const QList<DraggedMessage>& messages, qint64 code, bool copy) override {
    moves.append({messages, code, copy});
    return !messages.isEmpty();
  }
  QList<std::tuple<QList<DraggedMessage>, FolderKey, bool>> folderMoves;
  bool moveMessagesToFolder(const QList<DraggedMessage>& messages, const FolderKey& folder, bool copy) override {
    folderMoves.append({messages, folder, copy});
    return !messages.isEmpty();
  }
  // Folder moves wait here until the test answers them (the server's answer).
  QList<std::pair<FolderMove, std::function<void(const QString&)>>> pendingMoves;
  void moveFolder(const FolderMove& move, std::function<void(const QString&)> done) override {
    pendingMoves.append({move, std::move(done)});
  }
  qint64 sendingCount(qint64 id) const override { return sending.value(id); }
  void showNotice(const QString& title, const QString& text) override { notices << title + QStringLiteral(": ") + text; }
  QString importMessage(const FolderKey& folder, const QString& fileName, const QByteArray&) override {
    std::lock_guard l(mutex);
    imports.append({folder, fileName});
    return {};
  }
  void refreshFolder(const FolderKey& folder) override {
    std::lock_guard l(mutex);
    refreshes << folder;
  }
};

// A sidebar over the fake with two accounts, the first selected, its Inbox the selected folder.
struct SidebarFixture {
  std::shared_ptr<FakeSidebarLogic> logic = std::make_shared<FakeSidebarLogic>();
  std::unique_ptr<Sidebar> sidebar;

  explicit SidebarFixture(QList<SidebarAccount> accounts = {accountOf(1, QStringLiteral("Alice")),
                                                            accountOf(2, QStringLiteral("Bob"))}) {
    logic->accountList = std::move(accounts);
    logic->selectedAccount = logic->accountList.isEmpty() ? 0 : logic->accountList.first().id;
    sidebar = std::make_unique<Sidebar>(logic);
    logic->sidebar = sidebar.get();
  }
  ~SidebarFixture() { logic->sidebar = nullptr; }
  Sidebar& s() { return *sidebar; }
};

// What a drop offers, as the table hands it over: data, the place, the keys, and the source
// (a widget of this process, or none for another program).
struct DropOffer {
  std::unique_ptr<QMimeData> data = std::make_unique<QMimeData>();
  KDraggingInfo info(QObject* source, Qt::KeyboardModifiers mods = Qt::NoModifier) const {
    KDraggingInfo i;
    i.data = data.get();
    i.source = source;
    i.modifiers = mods;
    i.sourceOperations = Qt::CopyAction | Qt::MoveAction;
    return i;
  }
};

}  // namespace skylark::testing
