// The folder tree of one account on screen, over the fake controller: the column's view with
// its outline, built and shown.
#pragma once

#include <QApplication>
#include <QTemporaryDir>

#include <memory>

#include "SidebarTestSupport.h"
#include "platform/ui/KOutlineView.h"
#include "ui/sidebar/FolderControllers.h"
#include "ui/sidebar/FolderTreeController.h"
#include "ui/sidebar/FolderView.h"
#include "ui/sidebar/FolderOutlineSource.h"

namespace skylark::testing {

// Row ids are 1000 + the line: 1 INBOX, 2 INBOX/Work, 3 Sent, 4 Archive, 5 Archive/2024,
// 6 All Mail, 7 Projects, 8 Projects/Skylark, 9 Projects/Skylark/Design, 10 Work, 11 Work/Plans,
// 12 garden.
inline const QStringList kAlice = {"INBOX=1",  "INBOX/Work",       "Sent=5",
                                   "Archive=9", "Archive/2024",    "All Mail=6",
                                   "Projects", "Projects/Skylark", "Projects/Skylark/Design",
                                   "Work",     "Work/Plans",       "garden"};

struct TreeFixture {
  QTemporaryDir dir;
  std::shared_ptr<FakeSidebarLogic> logic = std::make_shared<FakeSidebarLogic>();
  std::unique_ptr<Sidebar> sidebar;
  std::unique_ptr<FolderView> view;
  // `user` and `lines`: the one account's name and folders (Alice's by default).
  explicit TreeFixture(bool withState = true, bool arrange = true, const QString& user = QStringLiteral("Alice"),
                       const QStringList& lines = kAlice) {
    logic->accountList = {accountOf(1, user)};
    logic->selectedAccount = 1;
    logic->settings.arrange = arrange;
    logic->trees[1] = {treeOf(1, user, lines)};
    if (withState) logic->statePath = dir.filePath("ol.json");
    sidebar = std::make_unique<Sidebar>(logic);
    logic->sidebar = sidebar.get();
    view = std::make_unique<FolderView>(QRectF(0, 0, 240, 700));
    view->attach(sidebar.get());
    sidebar->reloadAll(true);
    c().waitForBuilds();
    view->show();
    QApplication::processEvents();
  }
  ~TreeFixture() { logic->sidebar = nullptr; }
  FolderLayoutTreeController& c() { return *sidebar->folderLayoutTreeControllerx(); }
  KOutlineView& o() { return *view->fcv()->outline(); }
  static KOutlineKey key(int line) { return FolderOutlineSource::outlineKey(FolderKey{1, 1000 + line, false}); }
};

}  // namespace skylark::testing
