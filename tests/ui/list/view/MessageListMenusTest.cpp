// The list's keyboard menus: over the topmost selected row, none for a row out of sight and none
// for messages of more than one account or for the aggregate in the account bar.
#include <gtest/gtest.h>

#include "model/ModelFakes.h"
#include "platform/ui/KMenu.h"
#include "platform/ui/KScrollView.h"
#include "ui/list/view/MessageListMenus.h"
#include "ui/list/view/MessagesTableView.h"
#include "RowTestSupport.h"

namespace skylark {
namespace {

using rowtest::ContentRows;
using rowtest::ListWindow;

struct Menus {
  ListWindow w{std::make_shared<ContentRows>(40)};
  std::shared_ptr<testing::FakeAccount> account = std::make_shared<testing::FakeAccount>(2);
  bool mixed = false;
  QList<LightModelPtr> builtFor;
  KMenu menu;
  MessageListMenus menus{*w.table, ports()};

  MessageListMenus::Ports ports() {
    MessageListMenus::Ports p;
    p.selected = [this] { return QList<LightModelPtr>{w.source->records[0]}; };
    p.selectedThreaded = [this] { return QList<LightModelPtr>{w.source->records[0], w.source->records[1]}; };
    p.sameAccount = [this](const QList<LightModelPtr>&) -> AccountPtr { return mixed ? nullptr : account; };
    p.barAccount = [this]() -> AccountPtr { return account; };
    p.moveMenu = [this](const AccountPtr&, const QList<LightModelPtr>& messages) {
      builtFor = messages;
      return &menu;
    };
    return p;
  }
};

TEST(MessageListMenus, OverTheTopmostSelectedRowOnly) {
  Menus m;
  EXPECT_FALSE(MessageListMenus::menuPoint(*m.w.table));  // nothing selected
  KIndexSet rows;
  rows.add(4);
  rows.add(2);
  m.w.table->selectRowIndexes(rows, false);
  const auto at = MessageListMenus::menuPoint(*m.w.table);
  ASSERT_TRUE(at);
  EXPECT_EQ(at->y(), int(m.w.table->rectOfRow(2).center().y()));
  EXPECT_EQ(m.menus.FolderMenu(), &m.menu);
  EXPECT_EQ(m.builtFor.size(), 2);  // the conversation's messages
  m.menu.close();

  m.mixed = true;  // two accounts
  EXPECT_EQ(m.menus.FolderMenu(), nullptr);
  EXPECT_EQ(m.menus.DispatchMenu(), nullptr);
  m.mixed = false;

  m.w.table->selectRowIndexes(KIndexSet{35}, false);  // far below the visible rows
  EXPECT_FALSE(MessageListMenus::menuPoint(*m.w.table));
  EXPECT_EQ(m.menus.FolderMenu(), nullptr);

  m.account->all_ = true;
  m.w.table->selectRowIndexes(KIndexSet{1}, false);
  EXPECT_EQ(m.menus.GoToFolderMenu(), nullptr);
}

}  // namespace
}  // namespace skylark
