// The item changes against the loopback stand-in (tests/servers/ews_server.py), which applies
// them to a mailbox of its own: no Exchange server can run here.
#include "backends/exchange/ews/EwsConnection.h"

#include "EwsFake.h"
#include "support/TestServers.h"

#include <gtest/gtest.h>

using namespace skylark;
using namespace skylark::ews;

namespace {

class EwsChangesFake : public ::testing::Test {
 protected:
  // A failed start is fatal, so the test body does not run without a server or with a null engine.
  void SetUp() override {
    SKYLARK_REQUIRE_SERVERS();
    ASSERT_TRUE(server.start(true));
    engine = http::HttpEngine::create();
  }
  EwsConnection connect(const QString& path = {}) {
    return EwsConnection(std::make_shared<EwsTransport>(engine, std::make_shared<EwsAuthPolicy>(),
                                                        aliceAt(server.url(path), QStringLiteral("alice-secret"))));
  }
  // Picks the log lines that contain op= and the operation's name. A request refused as busy is
  // logged without such a line, so it has to be looked for by its status text.
  QStringList requests(const QString& op) const { return server.log().filter(QStringLiteral("op=") + op); }

  FakeEws server;
  std::shared_ptr<http::HttpEngine> engine;
};

TEST_F(EwsChangesFake, CopyAndMoveOfAMessageAndAMeetingGiveTheirNewIds) {
  EwsConnection connection = connect();
  Error error;
  // A message and a meeting request go in one call, since they come back as different elements and
  // both must yield their new id.
  const auto copied = connection.copyItems(QStringLiteral("AAMkProjects"), {QStringLiteral("AAMkMsg1"), QStringLiteral("AAMkMeet1")}, &error);
  ASSERT_TRUE(copied) << error.description.toStdString();
  // Fatal, because the outcomes are indexed below; they stand in the order of the ids given.
  ASSERT_EQ(copied->size(), 2);
  EXPECT_TRUE((*copied)[0].item->idx.startsWith(QStringLiteral("AAMkMsg1-copy")));
  EXPECT_EQ((*copied)[1].item->itemType, kExItemMeetingRequest);
  EXPECT_TRUE((*copied)[1].item->idx.startsWith(QStringLiteral("AAMkMeet1-copy")));
  EXPECT_FALSE((*copied)[1].item->changeKey.isEmpty());

  // The unknown id stands in the middle so that a skipped outcome would show: the result for
  // AAMkMsg2 would slide into its place.
  const auto moved = connection.moveItems(QStringLiteral("AAMkProjects"), {QStringLiteral("AAMkMeet1"), QStringLiteral("nope"), QStringLiteral("AAMkMsg2")}, &error);
  ASSERT_TRUE(moved) << error.description.toStdString();
  ASSERT_EQ(moved->size(), 3);
  EXPECT_TRUE((*moved)[0].item->idx.startsWith(QStringLiteral("AAMkMeet1-moved")));
  EXPECT_TRUE((*moved)[1].gone());
  EXPECT_TRUE((*moved)[2].item->idx.startsWith(QStringLiteral("AAMkMsg2-moved")));
  // One line naming both moved ids and one missing shows that the three ids travelled in a single
  // request.
  EXPECT_EQ(requests(QStringLiteral("MoveItem")).filter(QStringLiteral("done=AAMkMeet1,AAMkMsg2 missing=1")).size(), 1);

  // No target folder or no ids: nothing is sent.
  const auto none = connection.moveItems(QString(), {QStringLiteral("AAMkMsg3")}, &error);
  // An empty list, not an unset result: asking for nothing is no error, and a caller must be able
  // to tell the two apart.
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->isEmpty());
  EXPECT_TRUE(connection.copyItems(QStringLiteral("AAMkProjects"), {}, &error)->isEmpty());
  EXPECT_EQ(requests(QStringLiteral("MoveItem")).size() + requests(QStringLiteral("CopyItem")).size(), 2);
}

TEST_F(EwsChangesFake, ADeleteOfThreeWithOneUnknownGivesThreeOutcomes) {
  EwsConnection connection = connect();
  Error error;
  // The unknown id is between two good ones, so its failure must neither stop the third delete nor
  // change the first.
  const auto outcomes = connection.deleteItems({QStringLiteral("AAMkMsg1"), QStringLiteral("unknown"), QStringLiteral("AAMkMsg3")}, true, &error);
  ASSERT_TRUE(outcomes) << error.description.toStdString();
  ASSERT_EQ(outcomes->size(), 3);
  EXPECT_TRUE((*outcomes)[0].succeeded());
  EXPECT_TRUE((*outcomes)[1].gone());
  EXPECT_TRUE(deleted((*outcomes)[1])) << "gone counts as deleted";
  EXPECT_TRUE((*outcomes)[2].succeeded());
  // Deleted on the stand-in: a second delete finds them gone.
  const auto again = connection.deleteItems({QStringLiteral("AAMkMsg1")}, false, &error);
  ASSERT_TRUE(again) << error.description.toStdString();
  // This call uses the other delete mode, and the id is gone after the first call all the same.
  EXPECT_TRUE(again->first().gone());
  // One request for the three ids and one for the repeat.
  EXPECT_EQ(requests(QStringLiteral("DeleteItem")).size(), 2);
}

TEST_F(EwsChangesFake, MarksReturnNewChangeKeysAndAnUnknownCodeSendsNothing) {
  EwsConnection connection = connect();
  Error error;
  // Both entries start from the same change key, so the different keys checked below can only come
  // from the answer.
  const auto marked = connection.markItems({{QStringLiteral("AAMkMsg1"), QStringLiteral("ck-1")}, {QStringLiteral("AAMkMsg2"), QStringLiteral("ck-1")}},
                                           kMarkFlag, &error);
  ASSERT_TRUE(marked) << error.description.toStdString();
  ASSERT_EQ(marked->size(), 2);
  EXPECT_NE((*marked)[0].item->changeKey, QStringLiteral("ck-1"));
  EXPECT_NE((*marked)[0].item->changeKey, (*marked)[1].item->changeKey);
  // The flag is written as the value 2, once per entry, and both entries share one request.
  EXPECT_EQ(requests(QStringLiteral("UpdateItem")).filter(QStringLiteral("values=2,2")).size(), 1);

  Error refused;
  // Code 5 is refused while the request is being built: the result is unset and the reason is in
  // the error.
  EXPECT_FALSE(connection.markItems({{QStringLiteral("AAMkMsg1"), QStringLiteral("ck-9")}}, 5, &refused));
  EXPECT_EQ(refused.description, QStringLiteral("Unknown mark code 5"));
  EXPECT_EQ(requests(QStringLiteral("UpdateItem")).size(), 1) << "the stand-in received nothing";
}

TEST_F(EwsChangesFake, AMoveTheServerIsTooBusyForIsNotSentAgain) {
  EwsConnection connection = connect(QStringLiteral("busy"));
  Error error;
  // A move gives the item a new id, so a blind repeat of one that had gone through would ask for
  // an id that has changed. The call therefore gives up after one try.
  EXPECT_FALSE(connection.moveItems(QStringLiteral("AAMkProjects"), {QStringLiteral("AAMkMsg1")}, &error));
  EXPECT_EQ(error.userInfo.value(QStringLiteral("ResponseCode")).toString(), QStringLiteral("ErrorServerBusy"));
  // The wait the server asked for is handed to the caller in milliseconds, who can decide whether
  // to try later.
  EXPECT_EQ(error.userInfo.value(QStringLiteral("BackOffMs")).toLongLong(), 2000);
  const QStringList log = server.log();
  EXPECT_EQ(log.filter(QStringLiteral("500 busy")).size(), 1) << log.join(QLatin1Char('\n')).toStdString();
  // Both checks are needed: a repeat would show up as a second busy line if refused, or as a
  // MoveItem line if served.
  EXPECT_TRUE(requests(QStringLiteral("MoveItem")).isEmpty()) << "sent again after the busy answer";
  EXPECT_TRUE(log.last().contains(QStringLiteral("500 busy"))) << "nothing after the busy answer";
}

TEST_F(EwsChangesFake, FoldersAreCreatedRenamedMovedAndDeletedOnTheTree) {
  EwsConnection connection = connect();
  Error error;
  const auto created = connection.createFolders({QStringLiteral("Plans"), QStringLiteral("Ideas")}, QStringLiteral("AAMkInbox"), &error);
  ASSERT_TRUE(created) << error.description.toStdString();
  ASSERT_EQ(created->size(), 2);
  // Both folders are checked before their ids are read on the next line.
  ASSERT_TRUE((*created)[0].folder && (*created)[1].folder);
  const QString plans = (*created)[0].folder->idx, ideas = (*created)[1].folder->idx;
  EXPECT_NE(plans, ideas);
  // An empty parent id means the top of the mailbox; the tree shows the folder under AAMkRoot
  // further down.
  const auto top = connection.createFolders({QStringLiteral("Top")}, QString(), &error);
  ASSERT_TRUE(top && top->first().folder) << error.description.toStdString();

  // The new name comes first and the folder's id second. Both are strings, so the compiler would
  // not notice them swapped.
  const auto renamed = connection.updateFolder(QStringLiteral("Plans 2027"), plans, &error);
  ASSERT_TRUE(renamed && renamed->first().succeeded()) << error.description.toStdString();
  const auto moved = connection.moveFolder(ideas, QStringLiteral("AAMkSent"), &error);
  ASSERT_TRUE(moved && moved->first().succeeded()) << error.description.toStdString();
  const auto toTop = connection.moveFolderToRoot(QStringLiteral("AAMkProjects"), &error);
  ASSERT_TRUE(toTop && toTop->first().succeeded()) << error.description.toStdString();
  // The result is an empty list, as for items, and adds no line to the tree log counted below.
  EXPECT_TRUE(connection.moveFolder(QString(), QStringLiteral("AAMkSent"), &error)->isEmpty()) << "no id: nothing sent";

  // The renamed folder is addressed by the id it got when it was created, so a rename must leave
  // the id usable.
  const auto gone = connection.deleteFolders({plans, QStringLiteral("AAMkNoSuch")}, &error);
  ASSERT_TRUE(gone) << error.description.toStdString();
  ASSERT_EQ(gone->size(), 2);
  EXPECT_TRUE((*gone)[0].succeeded());
  EXPECT_EQ((*gone)[1].responseCode, QStringLiteral("ErrorItemNotFound"));

  // The stand-in's tree after each change, as its log shows it.
  const QStringList tree = server.log().filter(QStringLiteral("tree="));
  // Two creates, a rename, a move, a move to the root and a delete make six lines. Index 2 is
  // therefore the tree after the rename and index 5 the tree after the delete.
  ASSERT_EQ(tree.size(), 6) << server.log().join(QLatin1Char('\n')).toStdString();
  // Each entry reads as the folder's name, then < and its parent's id.
  EXPECT_TRUE(tree[2].contains(QStringLiteral("Plans 2027<AAMkInbox")));
  EXPECT_TRUE(tree[3].contains(QStringLiteral("Ideas<AAMkSent")));
  EXPECT_TRUE(tree[4].contains(QStringLiteral("Projects<AAMkRoot")));
  EXPECT_FALSE(tree[5].contains(QStringLiteral("Plans 2027")));
  // The last tree also shows that the delete took nothing but the folder it named.
  EXPECT_TRUE(tree[5].contains(QStringLiteral("Top<AAMkRoot")));
}

TEST_F(EwsChangesFake, TheThreeMeetingRepliesAreSentOnceEach) {
  EwsConnection connection = connect();
  // Accepting and declining only send the reply, while a tentative answer also keeps a copy; the
  // log line shows the disposition next to the reply's kind.
  const struct {
    int code;
    const char* logged;
  } cases[] = {{kMeetingAccept, "reply=AcceptItem disposition=SendOnly"},
               {kMeetingDecline, "reply=DeclineItem disposition=SendOnly"},
               {kMeetingTentative, "reply=TentativelyAcceptItem disposition=SendAndSaveCopy"}};
  QString key = QStringLiteral("ck-1");
  for (const auto& c : cases) {
    const EwsMeetingReply reply = connection.respondToMeeting(c.code, QStringLiteral("AAMkMeet1"), key, QStringLiteral("<p>Invite</p>"));
    ASSERT_FALSE(reply.failed) << reply.error.toStdString();
    EXPECT_EQ(reply.items, 1);
    EXPECT_NE(reply.changeKey, key) << "the meeting's new change key";
    // Each reply changes the meeting and returns a new change key, and the next reply has to be
    // sent with that one. Three replies in a row prove that the returned key is the current one.
    key = reply.changeKey;
    EXPECT_EQ(requests(QStringLiteral("CreateItem")).filter(QString::fromLatin1(c.logged)).size(), 1) << c.logged;
  }
  EXPECT_EQ(requests(QStringLiteral("CreateItem")).size(), 3);
  // No id or no change key: nothing sent, no item; an unknown code: an error, nothing sent.
  EXPECT_EQ(connection.respondToMeeting(kMeetingAccept, QString(), key, {}).items, 0);
  EXPECT_FALSE(connection.respondToMeeting(kMeetingAccept, QStringLiteral("AAMkMeet1"), QString(), {}).failed);
  // An unknown code is a failure, unlike a missing id or key, which gives a quiet reply without an
  // item.
  EXPECT_TRUE(connection.respondToMeeting(7, QStringLiteral("AAMkMeet1"), key, {}).failed);
  // Still the three from the loop, so none of the calls above was sent.
  EXPECT_EQ(requests(QStringLiteral("CreateItem")).size(), 3);
}

}  // namespace
