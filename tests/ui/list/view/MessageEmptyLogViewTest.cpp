// The empty-trash banner: its button by folder, its place, and that only OK empties.
#include <gtest/gtest.h>

#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "model/UidFlags.h"
#include "ui/appearance/BlockBtn.h"
#include "ui/list/view/MessageEmptyLogView.h"
#include "ui/list/view/MessagesView.h"

namespace skylark {
namespace {

// Takes the banner from a real MessagesView, so that its frames follow from the pane's size, and
// answers its questions with hooks over local variables: the selected folder, the listed messages,
// whether emptying is possible and the user's reply. Changing a local and then calling
// selectedFolderChanged, emptyFolder or place shows the effect.
TEST(MessageEmptyLogView, ButtonFollowsTrashAndSpamAndOnlyOkEmpties) {
  MessagesView pane(QRectF(0, 0, 400, 700));
  MessageEmptyLogView* banner = pane.melv();
  EXPECT_EQ(banner->btnTrashMessage()->frame(), QRectF(250, 4, 136, 21));
  EXPECT_TRUE(banner->btnTrashMessage()->title().isEmpty());
  EXPECT_EQ(banner->btnTrashMessage()->toolTip(), QStringLiteral("Empty Trash"));

  FolderPtr folder = FolderModel::init();
  folder->setRowid(70);
  folder->setStandardFolderid(7);
  LightModelPtr m = LightModel::init();
  // The key 70 equals the folder's row id, which ties this message to the folder being emptied.
  m->_folderUids().setObject(UidFlags::make(9, 0), 70);
  bool answer = false, emptable = true;
  QStringList asked;
  int emptied = 0;
  MessageEmptyLogView::Hooks& hooks = banner->hooks();
  hooks.selectedFolder = [&] { return folder; };
  hooks.listed = [&] { return QList<LightModelPtr>{m}; };
  hooks.emptable = [&] { return emptable; };
  hooks.confirm = [&](const QString& text, const QString& info) {
    asked << text + QLatin1Char('|') + info;
    return answer;
  };
  // Adds up messages rather than calls, so 1 below means that the one listed message was in the
  // request.
  hooks.empty = [&](const EmptyFolderRequest& r) { emptied += int(r.messages.size()); };

  banner->selectedFolderChanged(7);
  // 700 - 30 = 670, so the banner rests on the pane's bottom edge.
  EXPECT_EQ(banner->frame(), QRectF(0, 670, 400, 30));
  folder->setStandardFolderid(8);
  banner->selectedFolderChanged(8);
  EXPECT_EQ(banner->btnTrashMessage()->title(), QStringLiteral("Empty Spam"));
  banner->selectedFolderChanged(1);  // Inbox leaves the button as it was
  EXPECT_EQ(banner->btnTrashMessage()->title(), QStringLiteral("Empty Spam"));
  EXPECT_FALSE(banner->emptyFolder());  // Cancel
  EXPECT_EQ(emptied, 0);
  answer = true;
  EXPECT_TRUE(banner->emptyFolder());
  EXPECT_EQ(emptied, 1);
  EXPECT_EQ(asked.last(), QStringLiteral("Empty Spam?|The message will be lost."));
  emptable = false;
  // With emptable now false, placing the banner again moves it to y 700, just below the pane.
  banner->place();
  EXPECT_EQ(banner->frame(), QRectF(0, 700, 400, 30));
}

}  // namespace
}  // namespace skylark
