// A row pulled to the right: archived, except in a Gmail label other than the Inbox, where it
// leaves that label; nothing without a folder.
#include "ui/list/RightSwipe.h"

#include <gtest/gtest.h>

namespace skylark {
namespace {

TEST(RightSwipe, ArchivesExceptInAGmailLabelOtherThanTheInbox) {
  const auto folder = [](qint64 code) {
    FolderPtr f = FolderModel::init();
    f->setStandardFolderid(code);
    return f;
  };
  struct Case {
    const char* what;
    FolderPtr folder;
    bool gmail;
    RightSwipe expected;
  };
  const Case cases[] = {
      {"a Gmail Inbox archives", folder(kFolderInbox), true, RightSwipe::Archive},
      {"a Gmail label leaves the label", folder(0), true, RightSwipe::RemoveFromFolder},
      {"Gmail's Starred leaves it too", folder(kFolderStarred), true, RightSwipe::RemoveFromFolder},
      {"Gmail's Sent leaves it too", folder(kFolderSentMail), true, RightSwipe::RemoveFromFolder},
      {"another account's folder archives", folder(0), false, RightSwipe::Archive},
      {"another account's Inbox archives", folder(kFolderInbox), false, RightSwipe::Archive},
      {"no folder: nothing", nullptr, true, RightSwipe::Nothing},
  };
  for (const Case& c : cases) EXPECT_EQ(rightSwipeFor(c.folder, c.gmail), c.expected) << c.what;
}

}  // namespace
}  // namespace skylark
