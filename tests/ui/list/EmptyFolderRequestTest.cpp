// Empty Trash and Empty Spam take only the messages with a uid in that folder, each once, and say
// how many in the confirmation.
#include <gtest/gtest.h>

#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "model/UidFlags.h"
#include "ui/list/EmptyFolderRequest.h"

namespace skylark {
namespace {

LightModelPtr inFolder(qint64 folderRowid, qint64 uid) {
  LightModelPtr m = LightModel::init();
  m->_folderUids().setObject(UidFlags::make(uid, 0), folderRowid);
  return m;
}

TEST(EmptyFolderRequest, OnlyMessagesWithAUidInThatFolder) {
  FolderPtr trash = FolderModel::init();
  trash->setRowid(70);
  trash->setStandardFolderid(7);
  const LightModelPtr a = inFolder(70, 11), b = inFolder(70, 12);
  const LightModelPtr inboxMember = inFolder(10, 5);  // a conversation member living in Inbox
  const LightModelPtr pending = inFolder(70, -3);     // a move into Trash not yet done
  const auto request = EmptyFolderRequest::make(trash, {a, inboxMember, b, pending, a, nullptr});
  ASSERT_TRUE(request);
  EXPECT_EQ(request->messages, (QList<LightModelPtr>{a, b}));
  EXPECT_FALSE(request->spam);
  EXPECT_EQ(request->messageText, QStringLiteral("Empty Trash?"));
  EXPECT_EQ(request->informativeText, QStringLiteral("All 2 messages will be lost."));
  EXPECT_EQ(EmptyFolderRequest::make(trash, {a})->informativeText, QStringLiteral("The message will be lost."));
  EXPECT_FALSE(EmptyFolderRequest::make(trash, {inboxMember, pending}));  // nothing to remove

  FolderPtr inbox = FolderModel::init();
  inbox->setRowid(10);
  inbox->setStandardFolderid(1);
  EXPECT_FALSE(EmptyFolderRequest::make(inbox, {inboxMember}));
  inbox->setStandardFolderid(8);
  EXPECT_EQ(EmptyFolderRequest::make(inbox, {inboxMember})->messageText, QStringLiteral("Empty Spam?"));
}

TEST(EmptyFolderRequest, ButtonTitles) {
  EXPECT_EQ(EmptyFolderRequest::buttonTitle(7), QStringLiteral("Empty Trash"));
  EXPECT_EQ(EmptyFolderRequest::buttonTitle(8), QStringLiteral("Empty Spam"));
  EXPECT_FALSE(EmptyFolderRequest::buttonTitle(1));
}

}  // namespace
}  // namespace skylark
