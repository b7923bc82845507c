// A message's conversation as the message list asks for it: read through the account's thread
// map, so a message that joins while the list is read from the index is neither lost nor left
// out of what is kept.
#include "MessageStoreFixture.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

using ThreadOfMessageTest = MessageStoreTest;

TEST_F(ThreadOfMessageTest, AJoinWhileTheConversationIsReadIsKept) {
  LightModelPtr a = message(QStringLiteral("<one@x>"), QStringLiteral("2024-05-01T08:00:00Z"), QStringLiteral("One"));
  LightModelPtr b = message(QStringLiteral("<two@x>"), QStringLiteral("2024-05-01T09:00:00Z"), QStringLiteral("Re: One"),
                            {QStringLiteral("<one@x>")});
  add({a, b});
  const qint64 thread = b->threadid();
  ASSERT_GT(thread, 0);
  ASSERT_EQ(a->threadid(), thread);
  // As after a change of the thread elsewhere: the list is built again on its next use.
  store->threadDict().removeObjectForKey(thread);

  ThreadMembers& members = messages->threading().members();
  LightModelPtr newest = LightModel::initWithAccount(account);
  newest->setRowid(9001);
  newest->setThreadid(thread);
  newest->setSenderDate(QDateTime::fromString(QStringLiteral("2024-05-01T10:00:00Z"), Qt::ISODate));
  bool joined = false;
  members.setAfterIndexReadForTests([&](qint64 id) {
    if (joined || id != thread) return;
    joined = true;
    // The intake stores the newest message meanwhile: it enters the index and joins the thread.
    store->index().AddLightMessages({newest});
    members.Join(newest, id, false);
  });
  const QList<LightModelPtr> conversation = a->ThreadForMessageModelLight();
  members.setAfterIndexReadForTests({});
  EXPECT_TRUE(joined) << "the conversation is read through the thread map";
  EXPECT_EQ(conversation, (QList<LightModelPtr>{newest, b, a}));
  // What is kept has it too: the next reader sees the whole conversation.
  EXPECT_EQ(store->threadDict().objectForKey(thread).value_or(QList<LightModelPtr>{}), (QList<LightModelPtr>{newest, b, a}));
  EXPECT_EQ(b->ThreadForMessageModelLight().value(0), newest);
}

TEST_F(ThreadOfMessageTest, AThreadOfTwoStaysTwoWhenTheSecondJoinsDuringTheRead) {
  // The thread's first message alone in the index: its reader would keep it as the lone member,
  // while the second joins the (still missing) list; the thread of two must not shrink to one.
  LightModelPtr a = message(QStringLiteral("<lone@x>"), QStringLiteral("2024-05-02T08:00:00Z"), QStringLiteral("Lone"));
  LightModelPtr b = message(QStringLiteral("<lone-re@x>"), QStringLiteral("2024-05-02T09:00:00Z"), QStringLiteral("Re: Lone"),
                            {QStringLiteral("<lone@x>")});
  add({a, b});
  const qint64 thread = b->threadid();
  ASSERT_GT(thread, 0);
  // The index answers a alone, as if b had not reached it yet.
  store->index().RemoveLightMessages({b});
  store->threadDict().removeObjectForKey(thread);
  store->threadDict().forgetLoneMember(thread);
  ThreadMembers& members = messages->threading().members();
  members.setAfterIndexReadForTests([&](qint64 id) {
    if (id != thread || store->index().LightMessageForRowId(b->rowid())) return;
    store->index().AddLightMessages({b});
    members.Join(b, id, false);
  });
  EXPECT_EQ(a->ThreadForMessageModelLight(), (QList<LightModelPtr>{b, a}));
  members.setAfterIndexReadForTests({});
  EXPECT_FALSE(store->threadDict().loneMember(thread).has_value());
  EXPECT_EQ(a->ThreadForMessageModelLight(), (QList<LightModelPtr>{b, a}));
}

}  // namespace
