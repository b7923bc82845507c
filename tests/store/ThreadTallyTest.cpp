// A conversation's row count, unread mark and folders, read from the running sums the thread map keeps,
// against a walk over the conversation as the selected folder shows it, after each change a
// conversation goes through: a flag change, a move, a delete, a merge, a newcomer.
#include "MessageStoreFixture.h"
#include "model/ModelFakes.h"

#include <set>

namespace skylark::testing {
namespace {

struct Marks {
  qint64 count = 0;
  bool unread = false;
  bool operator==(const Marks&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Marks& m) { return out << "{" << m.count << ", " << m.unread << "}"; }

// What a row showed before the sums: every member of the conversation as shown, one by one.
Marks walked(const LightModelPtr& m) {
  Marks out;
  for (const LightModelPtr& member : m->ThreadForMessageModelLight()) {
    if (!member) continue;
    ++out.count;
    if (member->isUnread()) out.unread = true;
  }
  return out;
}

// The folders a row showed before the sums: those of every member of the conversation as shown
// when the message heads it, its own otherwise.
std::set<qint64> walkedFolders(const LightModelPtr& m) {
  QList<FolderPtr> list;
  const QList<LightModelPtr> thread = m->threadid() != 0 && m->threadCount() != 0 ? m->ThreadForMessageModelLight() : QList<LightModelPtr>{m};
  if (!thread.isEmpty() && thread.first()->isEqualToModel(*m)) {
    for (const LightModelPtr& member : thread) list += member->UpdateFolderCachesRealSingle();
  } else if (!thread.isEmpty()) {
    list = m->UpdateFolderCachesRealSingle();
  }
  std::set<qint64> out;
  for (const FolderPtr& f : list) out.insert(f->rowid());
  return out;
}

std::set<qint64> drawnFolders(const LightModelPtr& m) {
  m->UpdateFolderCachesReal();  // as a row does when its record's list was dropped
  std::set<qint64> out;
  for (const FolderPtr& f : m->FoldersFastt()) out.insert(f->rowid());
  return out;
}

class ThreadTallyTest : public MessageStoreTest {
 protected:
  ScopedModelServices services;
  FolderPtr trash, spam, archive;
  LightModelPtr a, b, c;

  void SetUp() override {
    MessageStoreTest::SetUp();
    trash = folder(QStringLiteral("Trash"), kFolderTrash);
    spam = folder(QStringLiteral("Spam"), kFolderSpam);
    archive = folder(QStringLiteral("Archive"), kFolderArchive);
    a = message(QStringLiteral("<a@x>"), QStringLiteral("2024-05-01T08:00:00Z"), QStringLiteral("Topic"), {}, {},
                QStringLiteral("ann@example.org"), 1);
    b = message(QStringLiteral("<b@x>"), QStringLiteral("2024-05-01T09:00:00Z"), QStringLiteral("Re: Topic"),
                {QStringLiteral("<a@x>")}, {QStringLiteral("<a@x>")}, QStringLiteral("bob@example.org"), 2);
    c = message(QStringLiteral("<c@x>"), QStringLiteral("2024-05-01T10:00:00Z"), QStringLiteral("Re: Topic"),
                {QStringLiteral("<a@x>"), QStringLiteral("<b@x>")}, {QStringLiteral("<b@x>")},
                QStringLiteral("cat@example.org"), 3);
    add({a, b, c});
    ASSERT_GT(a->threadid(), 0);
    ASSERT_EQ(c->threadid(), a->threadid());
    seen(a, inbox, true);
    seen(b, inbox, true);
    seen(c, inbox, true);
  }

  static void seen(const LightModelPtr& m, const FolderPtr& f, bool on) {
    FolderEntry e;
    ASSERT_TRUE(m->FolderEntryFor(f->rowid(), &e));
    ASSERT_TRUE(m->setflagsForFolderId(on ? (e.flags | kFlagSeen) : (e.flags & ~qint64(kFlagSeen)), f->rowid()));
  }

  // Every member's row in every view agrees with the walk; `expected` is the INBOX's view.
  void expectRows(const QList<LightModelPtr>& members, Marks expected, const char* step) {
    SCOPED_TRACE(step);
    for (const FolderPtr& view : {inbox, trash, spam, archive, FolderPtr()}) {
      services.app->selected = view;
      for (const LightModelPtr& m : members) {
        const Marks drawn{m->threadCount(), m->isUnreadThread()};
        EXPECT_EQ(drawn, walked(m)) << "row " << m->rowid() << " in " << (view ? view->name().toStdString() : "nothing");
        EXPECT_EQ(drawnFolders(m), walkedFolders(m))
            << "folders of row " << m->rowid() << " in " << (view ? view->name().toStdString() : "nothing");
        if (view == inbox && m->threadid() > 0) EXPECT_EQ(drawn, expected) << "row " << m->rowid();
      }
    }
    services.app->selected = inbox;
  }
};

TEST_F(ThreadTallyTest, TheRowFollowsFlagChangesOfAnyMember) {
  expectRows({a, b, c}, {3, false}, "all read");
  seen(b, inbox, false);
  expectRows({a, b, c}, {3, true}, "one unread");
  b->setflags(kFlagSeen);  // every entry at once, as a server's answer sets them
  expectRows({a, b, c}, {3, false}, "read again");
  // Unread in another folder only: the INBOX reads its own entry, a folder without one the map.
  ASSERT_TRUE(c->InsertFolderEntry({archive->rowid(), 40, 0}));
  expectRows({a, b, c}, {3, false}, "unread in the archive only");
  ASSERT_TRUE(c->TakeFolderEntry(archive->rowid()));
  expectRows({a, b, c}, {3, false}, "archive entry gone");
}

TEST_F(ThreadTallyTest, TheRowFollowsMovesToTrashAndSpamAndBack) {
  expectRows({a, b, c}, {3, false}, "before");
  seen(c, inbox, false);
  ASSERT_TRUE(c->MoveFolderEntry(inbox->rowid(), trash->rowid(), 9, nullptr));
  expectRows({a, b, c}, {2, false}, "the unread one trashed");
  ASSERT_TRUE(b->MoveFolderEntry(inbox->rowid(), spam->rowid(), 8, nullptr));
  expectRows({a, b, c}, {1, false}, "one more as spam");
  ASSERT_TRUE(c->MoveFolderEntry(trash->rowid(), inbox->rowid(), 10, nullptr));
  expectRows({a, b, c}, {2, true}, "the unread one back");
  c->SetFolderEntries({{inbox->rowid(), 10, kFlagSeen}, {trash->rowid(), 11, 0}});
  expectRows({a, b, c}, {1, false}, "whole map replaced: in both the inbox and the trash");
  c->ClearFolderEntries();
  expectRows({a, b, c}, {2, false}, "map cleared");
}

TEST_F(ThreadTallyTest, TheRowFollowsDeletesAndNewcomers) {
  seen(c, inbox, false);
  expectRows({a, b, c}, {3, true}, "before");
  ASSERT_TRUE(messages->rows().DeleteMessageAndBodyForMessage(c));
  expectRows({a, b}, {2, false}, "the unread one deleted");
  LightModelPtr d = message(QStringLiteral("<d@x>"), QStringLiteral("2024-05-01T11:00:00Z"), QStringLiteral("Re: Topic"),
                            {QStringLiteral("<a@x>")}, {QStringLiteral("<a@x>")}, QStringLiteral("dan@example.org"), 4);
  add({d});
  ASSERT_EQ(d->threadid(), a->threadid());
  seen(d, inbox, false);
  expectRows({a, b, d}, {3, true}, "an unread newcomer");
  d->setIsLocal(true);  // a local record never reads as unread
  expectRows({a, b, d}, {3, false}, "the newcomer made local");
}

TEST_F(ThreadTallyTest, TheRowFollowsAMergeOfTwoConversations) {
  LightModelPtr x = message(QStringLiteral("<x@x>"), QStringLiteral("2024-05-02T08:00:00Z"), QStringLiteral("Other"), {}, {},
                            QStringLiteral("xen@example.org"), 5);
  LightModelPtr y = message(QStringLiteral("<y@x>"), QStringLiteral("2024-05-02T09:00:00Z"), QStringLiteral("Re: Other"),
                            {QStringLiteral("<x@x>")}, {QStringLiteral("<x@x>")}, QStringLiteral("yan@example.org"), 6);
  add({x, y});
  ASSERT_GT(y->threadid(), 0);
  ASSERT_NE(y->threadid(), a->threadid());
  seen(x, inbox, false);
  seen(y, inbox, true);
  expectRows({a, b, c}, {3, false}, "first conversation");
  expectRows({x, y}, {2, true}, "second conversation");
  // A message naming both conversations joins them into one.
  LightModelPtr z = message(QStringLiteral("<z@x>"), QStringLiteral("2024-05-03T08:00:00Z"), QStringLiteral("Re: Topic"),
                            {QStringLiteral("<c@x>"), QStringLiteral("<y@x>")}, {QStringLiteral("<c@x>")},
                            QStringLiteral("zed@example.org"), 7);
  add({z});
  ASSERT_EQ(x->threadid(), a->threadid());
  ASSERT_EQ(z->threadid(), a->threadid());
  seen(z, inbox, true);
  expectRows({a, b, c, x, y, z}, {6, true}, "merged");
  seen(x, inbox, true);
  expectRows({a, b, c, x, y, z}, {6, false}, "merged, all read");
}

}  // namespace
}  // namespace skylark::testing
