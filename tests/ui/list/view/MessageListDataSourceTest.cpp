// The message table over the real list controller on real stores: the count and each cell's
// record come from the list's snapshot, a load reaches the table through its port, and the
// table's selection goes back to the controller.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>

#include "platform/ui/KScrollView.h"
#include "platform/ui/KTrackingArea.h"
#include "ui/list/ListTestSupport.h"
#include "ui/list/view/MessageCellView.h"
#include "ui/list/view/MessageListDataSource.h"
#include "ui/list/view/MessagesTableView.h"

namespace skylark::listtest {
namespace {

class MessageListDataSourceTest : public ListTest {
 public:
  KScrollView scroll{QRectF(0, 0, 380, 600)};
  MessagesTableView* table = new MessagesTableView(QRectF(0, 0, 380, 600));
  std::shared_ptr<MessageListDataSource> source = std::make_shared<MessageListDataSource>(table);

  void SetUp() override {
    ListTest::SetUp();
    KTrackingArea::setPointerLocator([] { return QPoint(-100000, -100000); });
    source->setController(list);
    source->setPreferences(env->preferences);
    source->setFolderProvider([this] { return env->selectedFolder() ? env->selectedFolder()->standardFolderid() : 0; });
    table->setDataSource(source);
    table->setDelegate(source);
    scroll.setDocumentView(table);
    scroll.show();
    list->setTable(source);
  }
  void TearDown() override {
    table->setDataSource({});
    table->setDelegate({});
    KTrackingArea::setPointerLocator({});
    ListTest::TearDown();
  }
  MessageCellView* cell(qint64 row) const { return static_cast<MessageCellView*>(table->viewAtColumn(0, row, true)); }
};

TEST_F(MessageListDataSourceTest, CellsShowTheRowsOfTheListShown) {
  add(one, "older", "2024-05-01T10:00:00Z", {kFolderInbox}, 0, kFlagSeen, QStringLiteral("Older news"));
  add(one, "newer", "2024-05-02T10:00:00Z", {kFolderInbox}, 0, 0, QStringLiteral("Newer news"));
  show(one[kFolderInbox]);
  QCoreApplication::sendPostedEvents();
  ASSERT_EQ(table->numberOfRows(), 2);
  EXPECT_EQ(cell(0)->message(), list->MessageForRow(0));
  EXPECT_EQ(cell(0)->content().subject, "Newer news");
  EXPECT_EQ(cell(1)->content().subject, "Older news");
  EXPECT_EQ(cell(1)->content().sender, "Ann");
  EXPECT_EQ(table->rectOfRow(1).bottom(), 2 * 86);

  // The table's selection is the list's.
  table->selectRowIndexes(KIndexSet{1}, false);
  ASSERT_EQ(list->GetSelectedMessages().size(), 1);
  EXPECT_EQ(nameOf(list->GetSelectedMessages().first()), "older");

  // A later load reaches the table through its port: the new rows, new cells' records.
  add(one, "newest", "2024-05-03T10:00:00Z", {kFolderInbox}, 0, kFlagSeen, QStringLiteral("Newest"));
  list->RefreshMessageTableForSelectedFolder(false);
  settle();
  QCoreApplication::sendPostedEvents();
  ASSERT_EQ(table->numberOfRows(), 3);
  EXPECT_EQ(cell(0)->content().subject, "Newest");
}

// A theme of one height for every row answers that height before any row is there: rows that
// arrive later are inserted at it.
TEST_F(MessageListDataSourceTest, AnEmptyListAnswersTheThemesRowHeight) {
  env->preferences->setValue(PrefKey::themeTag, qint64(11));
  list->setTemacorrenteCache(11);
  show(one[kFolderInbox]);
  QCoreApplication::sendPostedEvents();
  ASSERT_EQ(table->numberOfRows(), 0);
  EXPECT_EQ(source->uniformRowHeight(*table), std::optional<double>(90));
  env->preferences->setValue(PrefKey::themeTag, qint64(5));
  list->setTemacorrenteCache(5);
  EXPECT_EQ(source->uniformRowHeight(*table), std::optional<double>(29));
}

TEST_F(MessageListDataSourceTest, TheExtendedFoldersGiveTallerRows) {
  add(one, "a", "2024-05-01T10:00:00Z", {kFolderInbox, kFolderArchive});
  show(one[kFolderArchive]);
  QCoreApplication::sendPostedEvents();
  ASSERT_EQ(table->numberOfRows(), 1);
  EXPECT_EQ(table->rectOfRow(0).height(), 106);
  EXPECT_TRUE(source->rowContext().extendedLayout);
}

TEST_F(MessageListDataSourceTest, TypingLettersNeverMovesTheSelection) {
  add(one, "anna", "2024-05-02T10:00:00Z", {kFolderInbox}, 0, kFlagSeen, QStringLiteral("anna"));
  add(one, "bert", "2024-05-01T10:00:00Z", {kFolderInbox}, 0, kFlagSeen, QStringLiteral("bert"));
  show(one[kFolderInbox]);
  QCoreApplication::sendPostedEvents();
  table->selectRowIndexes(KIndexSet{0}, false);
  for (const char* key : {"b", "e", "r", "t"}) {
    QKeyEvent e(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QString::fromLatin1(key));
    table->keyDown(&e);
  }
  EXPECT_EQ(table->selectedRowIndexes().toVector(), std::vector<qint64>({0}));
}

}  // namespace
}  // namespace skylark::listtest
