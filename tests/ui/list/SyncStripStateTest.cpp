// The sync and sending strip's states: the texts by what runs, the hand-over between a
// synchronisation and a send, and the progress widths.
#include <gtest/gtest.h>

#include "ui/list/SyncStripState.h"

namespace skylark {
namespace {

TEST(SyncStripState, SynchronisationTextsAndVirtualFolders) {
  SyncStripState s;
  EXPECT_FALSE(s.startChecking(false, QStringLiteral("today")));  // a virtual folder is selected
  EXPECT_FALSE(s.Showing());
  EXPECT_TRUE(s.startChecking(true, QStringLiteral("10:42")));
  EXPECT_EQ(s.text(), QStringLiteral("Last Update  10:42"));  // two spaces, as the words end in one
  EXPECT_TRUE(s.stopChecking());
  EXPECT_FALSE(s.Showing());
  EXPECT_TRUE(s.startChecking(true, QString()));
  EXPECT_EQ(s.text(), QStringLiteral("Sync - Messages"));
}

TEST(SyncStripState, SendAndSynchronisationHandOver) {
  SyncStripState s;
  EXPECT_TRUE(s.startSending(true, QStringLiteral("  ")));
  EXPECT_EQ(s.text(), QStringLiteral("Sending: (No subject)"));
  EXPECT_FALSE(s.startChecking(true, QStringLiteral("x")));  // the sending text stays
  EXPECT_EQ(s.text(), QStringLiteral("Sending: (No subject)"));
  EXPECT_FALSE(s.stopSending());  // the synchronisation still runs: no stop
  EXPECT_TRUE(s.Showing());
  EXPECT_TRUE(s.text().isEmpty());
  EXPECT_TRUE(s.stopChecking());

  SyncStripState t;
  t.startChecking(true, QStringLiteral("x"));
  EXPECT_FALSE(t.startSending(true, QStringLiteral("Hello")));  // no text of its own
  EXPECT_EQ(t.text(), QStringLiteral("Last Update  x"));
  EXPECT_FALSE(t.stopChecking());
  EXPECT_TRUE(t.text().isEmpty());
  EXPECT_TRUE(t.stopSending());
}

TEST(SyncStripState, ProgressWidths) {
  const std::pair<qint64, double> cases[] = {{0, 0}, {3, 0}, {4, 1.0}, {50, 66}, {100, 136}, {250, 136}, {-5, 0}};
  for (const auto& [percent, width] : cases) EXPECT_EQ(SyncStripState::barWidth(percent), width) << percent;
  SyncStripState s;
  s.startSending(true, QStringLiteral("a"));
  s.sendProgress(50);
  EXPECT_EQ(s.barPercent(), 50);
  s.stopSending();
  s.sendProgress(70);  // after the end: ignored
  EXPECT_EQ(s.percent, 0);
}

TEST(SyncStripState, FirstSynchronisationOfALargeFolderShowsAccountFolderAndShare) {
  SyncStripState s;
  s.firstSync(QStringLiteral("a@b"), QStringLiteral("INBOX"), 1, 1000);  // not checking: ignored
  EXPECT_EQ(s.firstSyncOnline, 0);
  s.startChecking(true, QString());
  s.firstSync(QStringLiteral("a@b"), QStringLiteral("INBOX"), 10, 100);  // small: the plain text
  EXPECT_FALSE(s.firstSyncShown());
  EXPECT_EQ(s.text(), QStringLiteral("Sync - Messages"));
  s.firstSync(QStringLiteral("a@b"), QStringLiteral("INBOX"), 3000, 12000);
  EXPECT_TRUE(s.firstSyncShown());
  EXPECT_EQ(s.barPercent(), 25);
  EXPECT_EQ(s.text(), QStringLiteral("Sync - INBOX: 3,000 of 12,000 – more to come"));
  s.firstSync(QStringLiteral("a@b"), QStringLiteral("INBOX"), 20000, 12000);  // clamped
  EXPECT_EQ(s.barPercent(), 100);
  EXPECT_EQ(s.text(), QStringLiteral("Sync - a@b – INBOX: 12,000 of 12,000"));
  s.stopChecking();
  EXPECT_FALSE(s.firstSyncShown());
}

TEST(SyncStripState, ANewAccountsFirstSynchronisationShowsWithNoRefreshAskedFor) {
  // Adding an account starts its sync with no refresh of the user's: the strip still says which
  // folder, how far, and that older mail is still coming, until the folder is complete.
  SyncStripState s;
  EXPECT_FALSE(s.followFirstSync(QStringLiteral("a@b"), QStringLiteral("INBOX"), 10, 100, false));  // small
  EXPECT_FALSE(s.Showing());
  EXPECT_TRUE(s.followFirstSync(QStringLiteral("a@b"), QStringLiteral("INBOX"), 1000, 50000, false));
  EXPECT_TRUE(s.Showing());
  EXPECT_EQ(s.text(), QStringLiteral("Sync - INBOX: 1,000 of 50,000 – more to come"));
  EXPECT_EQ(s.barPercent(), 2);
  // A refresh meanwhile ends without hiding it.
  s.startChecking(true, QString());
  EXPECT_FALSE(s.stopChecking());
  EXPECT_TRUE(s.Showing());
  EXPECT_FALSE(s.followFirstSync(QStringLiteral("a@b"), QStringLiteral("INBOX"), 49000, 50000, false));
  EXPECT_EQ(s.barPercent(), 98);
  EXPECT_TRUE(s.followFirstSync(QStringLiteral("a@b"), QStringLiteral("INBOX"), 50000, 50000, true));
  EXPECT_FALSE(s.Showing());
  EXPECT_TRUE(s.text().isEmpty());
}

TEST(SyncStripState, ALostServerSaysTheAccountsErrorInThePlaceOfTheProgress) {
  const QString lost = QStringLiteral("Cannot connect to the server: Connection refused");
  // The first synchronisation stops where it was: the counts stay, the error says why.
  SyncStripState s;
  s.followFirstSync(QStringLiteral("a@b"), QStringLiteral("INBOX"), 1000, 50000, false);
  EXPECT_TRUE(s.busy());
  EXPECT_FALSE(s.followAccountError(lost));  // already shown
  EXPECT_FALSE(s.busy());                    // nothing is coming: the indicator stops
  EXPECT_EQ(s.text(), lost + QStringLiteral(" – INBOX: 1,000 of 50,000"));
  EXPECT_EQ(s.barPercent(), 2);
  // A refresh meanwhile still says the error; a send's own text comes first.
  s.startChecking(true, QStringLiteral("10:42"));
  EXPECT_TRUE(s.busy());
  EXPECT_EQ(s.text(), lost + QStringLiteral(" – INBOX: 1,000 of 50,000"));
  s.stopChecking();
  s.startSending(true, QStringLiteral("Hello"));
  EXPECT_EQ(s.text(), QStringLiteral("Sending: (Hello)"));
  s.stopSending();
  // The server back: the progress text again.
  EXPECT_FALSE(s.followAccountError(QString()));
  EXPECT_EQ(s.text(), QStringLiteral("Sync - INBOX: 1,000 of 50,000 – more to come"));

  // An account whose folders are all known: the strip rises with the error alone and goes when
  // the error does.
  SyncStripState t;
  EXPECT_TRUE(t.followAccountError(lost));
  EXPECT_TRUE(t.Showing());
  EXPECT_FALSE(t.busy());
  EXPECT_EQ(t.text(), lost);
  EXPECT_EQ(t.barPercent(), 0);
  EXPECT_TRUE(t.followAccountError(QString()));
  EXPECT_FALSE(t.Showing());
}

}  // namespace
}  // namespace skylark
