// Standard-folder detection per provider (Gmail through its name table in every spelling), the
// one-folder-per-code rule, the code names and the icons.
#include <gtest/gtest.h>

#include "FolderFakes.h"
#include "model/GmailFolderNames.h"

namespace skylark::testing {
namespace {

// Runs folder names through CheckStandardFolder on fake accounts and reads back two results:
// standardFolderid, the code the folder really holds, and basicFolderid, the code its name stands
// for. The two can differ, because a code already held by another folder of the account is not
// given out again. The table drives detection for several providers; further tests cover the Gmail
// name table itself, the account's mapping switch, and the names and icons that belong to a code.
struct DetectCase {
  qint64 provider;
  QString name;
  qint64 before;
  qint64 code;   // after detection
  qint64 basic;  // basicFolderid after detection; -1 not checked
};

TEST(StandardFolderDetection, ByProviderAndName) {
  // The same visible name in two spellings: one á as a single character, the other as a plain a
  // followed by a combining accent.
  const QString nfcDrafts = QStringLiteral("[Gmail]/Th\u01b0 nh\u00e1p");
  const QString nfdDrafts = QStringLiteral("[Gmail]/Th\u01b0 nha\u0301p");
  // U+095C is excluded from composition, so NFC turns it into the pair U+0921 U+093C. Both
  // spellings therefore end up in the two-character form.
  const QString composedTrash = QStringLiteral("[Gmail]/\u0915\u0942\u095c\u0947\u0926\u093e\u0928");
  const QString decomposedTrash = QStringLiteral("[Gmail]/\u0915\u0942\u0921\u093c\u0947\u0926\u093e\u0928");
  // Provider 0 needs the [Gmail]/ or [Google Mail]/ prefix, so a bare "Sent Mail" stays at 0, and
  // a folder that already has a code keeps it: Trash with 8 stays 8. Provider 10 replaces an
  // earlier code, 5 becoming 7 for Trash, and accepts "inbox" and the INBOX. prefix, but not a
  // trailing space. Provider 1 accepts neither "sent" in lower case nor "INBOX.Drafts". The
  // [Skylark] names are matched with their exact case.
  const DetectCase cases[] = {
      {0, "[Gmail]/Sent Mail", 0, 5, 5},
      {0, "[Google Mail]/Papierkorb", 0, 7, 7},
      {0, "[Gmail]/Chats", 0, 0, 0},
      {0, "[Gmail]/Work/Sub", 0, 0, 0},
      {0, "Sent Mail", 0, 0, 0},
      {0, "[Gmail]/Trash", 8, 8, 0},
      {0, nfcDrafts, 0, 4, 4},
      {0, nfdDrafts, 0, 4, 4},
      {0, composedTrash, 0, 7, 7},
      {0, decomposedTrash, 0, 7, 7},
      // A form the table does not hold: both sides are compared in NFC.
      {0, "[Gmail]/Entwu\u0308rfe", 0, 4, 4},
      // The three names that stood under the wrong code.
      {0, "[Gmail]/Stjernemerket", 0, 2, 2},
      {0, "[Gmail]/\u0c2e\u0c41\u0c16\u0c4d\u0c2f\u0c2e\u0c48\u0c28", 0, 3, 3},
      {0, "[Gmail]/Saadetud kirjad", 0, 5, 5},
      {0, "INBOX", 0, 1, -1},
      {10, "INBOX.Sent", 0, 5, 5},
      {10, "INBOX.Drafts", 0, 4, 4},
      {10, "Deleted Items", 0, 7, 7},
      {10, "Junk", 0, 8, 8},
      {10, "inbox", 0, 1, -1},
      {10, "Notes", 0, 0, 0},
      {10, "Sent ", 0, 0, 0},
      {10, "Archive/2015", 0, 0, 0},
      {10, "Trash", 5, 7, 7},
      {1, "INBOX.Drafts", 0, 0, 0},
      {1, "Notes", 0, 10, 10},
      {1, "Sent Messages", 0, 5, 5},
      {1, "sent", 0, 0, 0},
      {2, "Draft", 0, 4, 4},
      {2, "Bulk Mail", 0, 8, 8},
      {3, "Spam", 0, 8, 8},
      {10, "[Skylark]", 0, 14, -1},
      {10, "[Skylark]/To Do", 0, 11, -1},
      {10, "[skylark]/to do", 0, 0, -1},
  };
  for (const DetectCase& c : cases) {
    SCOPED_TRACE(c.name.toStdString() + " provider " + std::to_string(c.provider));
    // A new account for each case, or a code taken by an earlier row would be refused to a later
    // one.
    auto account = makeAccount(1, c.provider);
    auto folder = account->add(3, c.name, c.before);
    // True does not mean that a code was found; rows that end with code 0 expect it too.
    EXPECT_TRUE(folder->CheckStandardFolder());
    EXPECT_EQ(folder->standardFolderid(), c.code);
    if (c.basic >= 0) {
      EXPECT_EQ(folder->basicFolderid(), c.basic);
    }
  }
}

TEST(StandardFolderDetection, MendedNamesStandOnlyUnderTheirOwnCode) {
  const std::pair<QString, qint64> mended[] = {
      {"Stjernemerket", 2}, {"\u0c2e\u0c41\u0c16\u0c4d\u0c2f\u0c2e\u0c48\u0c28", 3}, {"Saadetud kirjad", 5}};
  for (const auto& [name, code] : mended) {
    // The count is needed beside the code check, which would pass unnoticed if the name were in no
    // entry at all.
    int entries = 0;
    for (const auto& entry : GmailFolderNames::table()) {
      if (entry.names.contains(name)) {
        ++entries;
        EXPECT_EQ(entry.code, code) << name.toStdString();
      }
    }
    EXPECT_EQ(entries, 1) << name.toStdString();
  }
  // No name, ignoring case, stands under two entries.
  QHash<QString, QString> owner;
  for (const auto& entry : GmailFolderNames::table()) {
    for (const QString& n : entry.names) {
      const QString key = n.toLower();
      // A name may be repeated inside its own entry, for instance in another case, but not under a
      // second one.
      EXPECT_TRUE(!owner.contains(key) || owner.value(key) == entry.english) << n.toStdString();
      owner.insert(key, entry.english);
    }
  }
}

TEST(StandardFolderDetection, WithoutMappingNothingChanges) {
  auto account = makeAccount(1, 10);
  // With mapping on, provider 10 gives "Trash" the code 7, so the 0 expected below comes from this
  // switch.
  account->mapping = false;
  auto folder = account->add(3, QStringLiteral("Trash"));
  auto today = account->add(4, QStringLiteral("[Skylarkxxx]/Today"), 54);
  EXPECT_TRUE(folder->CheckStandardFolder());
  EXPECT_TRUE(today->CheckStandardFolder());
  EXPECT_EQ(folder->standardFolderid(), 0);
  // The same folder gives the opposite answer once mapping is on, so the result depends on the
  // account's switch as well as on the folder.
  account->mapping = true;
  EXPECT_FALSE(today->CheckStandardFolder());
}

TEST(StandardFolderDetection, FirstFolderKeepsTheCode) {
  auto account = makeAccount(1, 10);
  auto trash = account->add(3, QStringLiteral("Trash"));
  auto deleted = account->add(4, QStringLiteral("Deleted Items"));
  // The order matters: trash is checked while no folder holds 7 and takes it. When deleted
  // follows, the code is gone, so it keeps 0 and records 7 as its basic code.
  trash->CheckStandardFolder();
  deleted->CheckStandardFolder();
  EXPECT_EQ(trash->standardFolderid(), 7);
  EXPECT_EQ(deleted->standardFolderid(), 0);
  EXPECT_EQ(deleted->basicFolderid(), 7);
}

TEST(StandardFolderNames, ConstantAndLocalizedNames) {
  // Code 14 is assigned by detection yet has no name, and 100 and 102 enclose 101, which has one.
  for (qint64 code : {14, 51, 57, -1, 100, 102}) {
    EXPECT_EQ(FolderModel::StandardFolderName(code), QString());
    EXPECT_EQ(FolderModel::StandardFolderNameLocalized(code), QString());
  }
  EXPECT_EQ(FolderModel::StandardFolderName(0), QStringLiteral("STANDARDFOLDER"));
  EXPECT_EQ(FolderModel::StandardFolderNameLocalized(0), QStringLiteral("Standard Folder"));
  EXPECT_EQ(FolderModel::StandardFolderName(5), QStringLiteral("SENTMAIL"));
  EXPECT_EQ(FolderModel::StandardFolderName(101), QStringLiteral("MUTE"));
}

TEST(StandardFolderIcons, ImagesByCode) {
  ScopedFolderServices services;
  auto account = makeAccount();
  auto folder = account->add(3, QStringLiteral("Box"));
  // The code is set directly, so the test depends on CheckIcon and not on name detection.
  folder->setStandardFolderid(kFolderSpam);
  folder->CheckIcon();
  // The requested name is compared with its trailing space.
  EXPECT_TRUE(services.app->requested.contains(QStringLiteral("b_spam ")));
  EXPECT_FALSE(folder->imagex().isNull());
  // The size is in device-independent units, so the pixel size may be larger on a high-density
  // image.
  EXPECT_EQ(folder->imagex().deviceIndependentSize(), QSizeF(24, 24));
  const QImage bar = folder->alternateImageb();
  // Going on with the same folder matters: these codes must clear the spam icon but leave the
  // alternate image from the spam step as it was.
  for (qint64 code : {0, 9, 14}) {
    folder->setStandardFolderid(code);
    folder->CheckIcon();
    EXPECT_TRUE(folder->imagex().isNull());
    EXPECT_EQ(folder->alternateImageb(), bar);  // kept
  }
}

}  // namespace
}  // namespace skylark::testing
