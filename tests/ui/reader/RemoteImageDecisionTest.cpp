// The remote-content decision and the bar's condition, as tables.
#include "ui/reader/LoadImagesStore.h"
#include "ui/reader/RemoteImageDecision.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace skylark;

// Spam, whether selected or only the message's own folder, refuses first. Otherwise automatic
// loading, a session answer of 2 or the sender's Always allows. For a file, Always is left out:
// with Always and 0 it is refused, with Always and 2 allowed, by the 2 alone.
TEST(RemoteImageDecision, Table) {
  struct Case {
    bool autoLoad, spamSelected, inSpam, always;
    int temp;
    bool fromFile, allowed;
  } const cases[] = {
      {true, false, false, false, 0, false, true},
      {true, true, false, false, 0, false, false},  // Spam selected
      {true, false, true, false, 0, false, false},  // the message is in its account's Spam, shown elsewhere
      {true, false, true, true, 2, false, false},   // Spam wins over every permission
      {false, false, false, false, 0, false, false},
      {false, false, false, true, 0, false, true},
      {false, false, false, false, 2, false, true},
      {false, false, false, false, 1, false, false},
      {false, true, false, true, 2, false, false},
      // A file's sender proves nothing: its Always does not count; the file's own answer does.
      {false, false, false, true, 0, true, false},
      {false, false, false, true, 2, true, true},
      {true, false, false, false, 0, true, true},
  };
  for (const Case& c : cases) {
    RemoteImageInputs in{c.autoLoad, c.spamSelected, c.inSpam, c.always, c.temp, c.fromFile};
    // The inputs are printed because the rows have no names and the loop goes on after a failure.
    EXPECT_EQ(remoteContentAllowed(in), c.allowed)
        << c.autoLoad << c.spamSelected << c.inSpam << c.always << c.temp << c.fromFile;
  }
}

// The bar shows only while the question is still open: not loaded automatically, not Spam, no
// Always that counts, no session answer. An answer of 1 hides it just as 2 does. The last four
// rows each switch off one page condition, so each is needed by itself.
TEST(RemoteImageDecision, BarTable) {
  struct Case {
    bool autoLoad, spam, always;
    int temp;
    bool excerpt, full, loaded, remote, shows;
    // Defaults to a stored message, so only the file rows spell it out.
    bool fromFile = false;
  } const cases[] = {
      {false, false, false, 0, true, true, true, true, true},
      {false, false, true, 0, true, true, true, true, true, true},  // a file's sender: Always does not count
      {false, false, true, 2, true, true, true, true, false, true},
      {true, false, false, 0, true, true, true, true, false},
      {false, true, false, 0, true, true, true, true, false},
      {false, false, true, 0, true, true, true, true, false},
      {false, false, false, 1, true, true, true, true, false},
      {false, false, false, 2, true, true, true, true, false},
      {false, false, false, 0, false, true, true, true, false},
      {false, false, false, 0, true, false, true, true, false},
      {false, false, false, 0, true, true, false, true, false},
      {false, false, false, 0, true, true, true, false, false},
  };
  for (const Case& c : cases) {
    RemoteBarInputs in;
    // The third value, the message's own Spam folder, stays false here; the table's Spam column is
    // the selected folder.
    in.images = RemoteImageInputs{c.autoLoad, c.spam, false, c.always, c.temp, c.fromFile};
    in.excerptLoaded = c.excerpt;
    in.showingFull = c.full;
    in.loadedHtml = c.loaded;
    in.hasRemoteImages = c.remote;
    EXPECT_EQ(showsRemoteImagesBar(in), c.shows);
  }
}

TEST(LoadImagesStore, AlwaysSurvivesARestartOnceAndCancelDoNot) {
  QTemporaryDir folder;
  {
    // The inner scope ends this store before the second one opens the same folder, as a restart
    // would.
    LoadImagesStore store(folder.path());
    // Stored under a trimmed, lower-case form: the lookup below uses the plain address and finds
    // it.
    store.ChangeLoadImagesForMail(QStringLiteral(" News@Example.com "), true);
    store.ChangeLoadImagesStatusTempForMail(QStringLiteral("once@example.com"), 2);
    store.ChangeLoadImagesStatusTempForMail(QStringLiteral("never@example.com"), 1);
    // An answer without an address must not be kept, or it would apply to every message that has
    // no sender.
    store.ChangeLoadImagesStatusTempForMail(QString(), 2);
    EXPECT_TRUE(store.CanLoadImageForMail(QStringLiteral("news@example.com")));
    EXPECT_EQ(store.StatusOfLoadImageTempForMail(QStringLiteral("ONCE@example.com")), 2);
    EXPECT_EQ(store.StatusOfLoadImageTempForMail(QStringLiteral("never@example.com")), 1);
    EXPECT_EQ(store.StatusOfLoadImageTempForMail(QString()), 0);
  }
  LoadImagesStore restarted(folder.path());
  EXPECT_TRUE(restarted.CanLoadImageForMail(QStringLiteral("news@example.com")));
  // Session answers are gone, so the address is back to 0, no answer.
  EXPECT_EQ(restarted.StatusOfLoadImageTempForMail(QStringLiteral("once@example.com")), 0);
  EXPECT_FALSE(restarted.CanLoadImageForMail(QString()));
}

TEST(RemoteImageDecision, AFileMessageReadsAndAnswersOnlyForItself) {
  LoadImagesStore store{QString()};
  store.ChangeLoadImagesForMail(QStringLiteral("boss@example.com"), true);
  ShownMessage stored;
  stored.account = 1;
  stored.row = 7;
  stored.senderAddress = QStringLiteral("boss@example.com");
  ShownMessage file = stored;
  // The cast comes before the shift because shifting a 32-bit int by 40 is undefined. The account
  // and sender stay those of the stored message, so only the row and the file flag tell the two
  // apart.
  file.row = (qint64(1) << 40) + 1;
  file.fromFile = true;
  ShownMessage otherFile = file;
  otherFile.row += 1;

  // What a page of this message may load, automatic images off.
  const auto allowed = [&](const ShownMessage& m) {
    RemoteImageInputs in;
    in.autoLoadImage = false;
    // Fills in the sender's Always, the session answer and the file flag from the store; Spam
    // keeps its default.
    readPermissions(in, &store, m);
    EXPECT_EQ(in.fromFile, m.fromFile);
    return remoteContentAllowed(in);
  };
  EXPECT_TRUE(allowed(stored));
  EXPECT_FALSE(allowed(file)) << "the forged sender's Always opens nothing";

  // "Once" in the file's window: that file loads, the sender and every other file are as before.
  answerForSession(&store, file, 2);
  EXPECT_TRUE(allowed(file));
  EXPECT_FALSE(allowed(otherFile));
  EXPECT_EQ(store.StatusOfLoadImageTempForMail(QStringLiteral("boss@example.com")), 0);
  // Leaving the conversation forgets the senders' answers, not the file window's.
  store.ResetLoadImageTemp();
  // Still 2 after the reset, since answers by message are kept apart from those by address.
  EXPECT_EQ(store.StatusOfLoadImageTempForMessage(file.account, file.row), 2);
}
