// Old mail into a local account: a folder tree of emlx and eml files under "*.mbox" folders, with
// capital extensions, a link to its own parent and 70 levels of folders; mbox files of every
// flavour, each imported twice and stored once; messages without Message-ID and messages whose
// Message-ID repeats with other content; a dropped message; the bytes kept as they came; a cancel
// between batches; progress that reaches the view's thread a bounded number of times; an import
// into another account that runs while one is under way.
#include <gtest/gtest.h>

#include "support/InstallKeyForTesting.h"
#include "support/WaitFor.h"

#include <atomic>
#include <thread>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "LocalAccountHarness.h"
#include "accounts/AccountTestSupport.h"
#include "backends/pop_local/LocalImport.h"
#include "model/LightModelExtension.h"
#include "store/AccountStore.h"
#include "store/DbConnection.h"
#include "store/DbCursor.h"
#include "store/DbQuill.h"

using namespace skylark;
using skylark::testing::LocalAccountHarness;

namespace {

// The separator line that opens each message in an mbox file. It ends in its own newline, so a
// message can be joined straight to it.
const QByteArray kSep = "From sender@example.org Mon Jun  3 10:00:00 2024\n";

// Builds a message with "\n" line ends. An empty `id` leaves the Message-ID header out. `extra` is
// put last among the headers, before the blank line, so it must end in "\n" itself, as
// "Content-Length: 12\n" does. Sender, recipient and dates are the same for all, so two messages
// differ just by what the caller passes.
QByteArray mail(const QString& subject, const QString& id = QString(), const QByteArray& body = "Hello.\n", const QByteArray& extra = {}) {
  QByteArray out = "From: Sender <sender@example.org>\nTo: someone@example.org\nDate: Mon, 3 Jun 2024 10:00:00 +0200\n"
                   "Received: from relay.example.org by mx.example.org; Mon, 3 Jun 2024 10:00:01 +0200\nSubject: " +
                   subject.toUtf8() + "\n";
  if (!id.isEmpty()) out += "Message-ID: <" + id.toUtf8() + ">\n";
  return out + extra + "\n" + body;
}

// Makes missing parent folders first. The file is closed when `f` goes out of scope, so the import
// that follows reads all of it. A failed ASSERT here ends this helper, not the test that called
// it.
void write(const QString& path, const QByteArray& data) {
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(data);
}

// The emlx form: the message's length in bytes on the first line, the message itself, then a
// property list. The length is what separates the message from the list, so it counts the message
// alone.
QByteArray emlx(const QByteArray& message) {
  return QByteArray::number(message.size()) + "\n" + message + "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict/></plist>\n";
}

struct LocalImportTest : ::testing::Test {
  accountstest::AccountEnv env;
  QTemporaryDir files;
  LocalAccountHarness local;

  void SetUp() override { ASSERT_TRUE(local.open()); }
  // Each call makes a new LocalImport, so a repeated import can recognise messages by what the
  // account has stored and not by what an importer object remembers. Without a target, loose
  // messages go to the Inbox and "*.mbox" folders become folders.
  ImportSummary import(const QStringList& paths, const FolderPtr& target = nullptr, LocalImport::Options o = {}) {
    LocalImport i(local.account, nullptr, o);
    return i.ImportPaths(paths, target);
  }
  QString path(const QString& name) const { return files.filePath(name); }
  // The subjects come back sorted, so expected lists must be in alphabetical order and not in file
  // order. A missing folder gives one entry that names it, which fails a comparison with a
  // readable text instead of looking like an empty folder.
  QStringList subjects(const QString& folder) const {
    const FolderPtr f = folder == QLatin1String("Inbox") ? local.inbox() : local.account->isFolderPresentName(folder);
    QStringList out;
    if (!f) return {QStringLiteral("<no folder %1>").arg(folder)};
    for (const LightModelPtr& m : f->Messages()) out << m->subjectString();
    out.sort();
    return out;
  }
  // Counts the stored import keys; -1 stands for a query that gave no row, so it can't be taken
  // for an empty table.
  qint64 keyRows() const {
    qint64 n = -1;
    local.account->store()->dbData()->inDatabase([&](DbConnection* db) {
      DbCursor c = db->executeQuery(QStringLiteral("select count(*) from ImportKey"));
      if (c.next()) n = c.int64ForColumn(0);
    });
    return n;
  }
};

}  // namespace

TEST_F(LocalImportTest, ATreeBecomesFoldersAndNothingIsLeftBehindUncounted) {
  // Of the files below, seven messages can be added: one from X, one from Y, one from Y/Sub, two
  // from Z's mbox file, the loose one and the eighth. The seventh lies too deep.
  write(path("tree/X.mbox/Messages/1.emlx"), emlx(mail("one", "1@t")));
  write(path("tree/Y.mbox/2.eml"), mail("two", "2@t"));
  write(path("tree/Y.mbox/Sub.mbox/3.EML"), mail("three", "3@t"));
  write(path("tree/Z.mbox/mbox"), kSep + mail("four", "4@t") + "\n" + kSep + mail("five", "5@t"));
  write(path("tree/loose.Emlx"), emlx(mail("six", "6@t")));
  write(path("tree/notes.txt"), "not mail");
  // A link back to the tree's root: a walk that followed it would meet the same files again and
  // again. It is counted as skipped instead.
  ASSERT_TRUE(QFile::link(path("tree"), path("tree/Y.mbox/loop")));
  QString deep = path("tree/deep");
  // 70 nested folders take 7.eml past the limit of 64, while 8.eml lies in the first of them and
  // is imported.
  for (int i = 0; i < 70; ++i) deep += QStringLiteral("/d");
  write(deep + QStringLiteral("/7.eml"), mail("seven", "7@t"));
  write(path("tree/deep/d/8.eml"), mail("eight", "8@t"));

  const ImportSummary s = import({path("tree")});
  EXPECT_FALSE(s.error) << s.error.description.toStdString();
  EXPECT_EQ(s.added, 7) << s.text().toStdString();
  EXPECT_EQ(s.failed, 0);
  EXPECT_EQ(s.skipped.value(QStringLiteral("links to folders")), 1);
  // The branch counts once, where the walk gives up, not once for each level below the limit.
  EXPECT_EQ(s.skipped.value(QStringLiteral("deeper than 64 folders")), 1);
  EXPECT_EQ(s.skipped.value(QStringLiteral("not message files")), 1);
  // The "Messages" folder inside X.mbox adds no level of its own: the mail is in "X".
  EXPECT_EQ(subjects("X"), QStringList{"one"});
  EXPECT_EQ(subjects("Y"), QStringList{"two"});
  EXPECT_EQ(subjects("Y/Sub"), QStringList{"three"}) << "capital extensions count";
  EXPECT_EQ(subjects("Z"), (QStringList{"five", "four"})) << "an exported folder's mbox file holds that folder's mail";
  // Neither "tree" nor "deep" ends in ".mbox", so mail lying there belongs to no folder and goes
  // to the Inbox.
  EXPECT_EQ(subjects("Inbox"), (QStringList{"eight", "six"}));
  EXPECT_FALSE(local.account->isFolderPresentName(QStringLiteral("Z/mbox")));
  EXPECT_TRUE(s.text().contains(QStringLiteral("7 messages added"))) << s.text().toStdString();

  // A chosen folder named A.mbox is where its loose files go.
  write(path("A.mbox/9.eml"), mail("nine", "9@t"));
  EXPECT_EQ(import({path("A.mbox")}).added, 1);
  EXPECT_EQ(subjects("A"), QStringList{"nine"});

  // Again: nothing new, every message counted as there.
  const ImportSummary again = import({path("tree")});
  EXPECT_EQ(again.added, 0);
  // The seven that were added before; the skipped files are not among them.
  EXPECT_EQ(again.already, 7);
  EXPECT_TRUE(again.text().contains(QStringLiteral("already there"))) << again.text().toStdString();
}

TEST_F(LocalImportTest, EveryMboxFlavourImportsOnceAndKeepsItsBytes) {
  // The body holds a full separator line after a blank line. Nothing but the Content-Length, which
  // is the exact size of this body, tells that the message goes on past it.
  const QByteArray clBody = "Line.\n\n" + kSep + "quoted? no\n";
  const QByteArray cl2 = mail("mboxcl2", "cl2@t", clBody, "Content-Length: " + QByteArray::number(clBody.size()) + "\n");
  // The message as it was before quoting. The file below holds ">From here" and ">>From there",
  // and the import has to take one ">" from each to give these bytes back.
  const QByteArray rd = mail("mboxrd", "rd@t", "a\nFrom here\n>From there\n");
  // The length points far past the end of the file. The reader must fall back on the separator, or
  // "next" would be swallowed into this message.
  const QByteArray wrongCl = mail("wrong length", "wl@t", "short\n", "Content-Length: 99999\n");
  const QByteArray crlf = QByteArray(mail("crlf", "crlf@t")).replace("\n", "\r\n");
  // 1 << 20 is 1,048,576 bytes without a line break, so a reader with a line buffer of fixed size
  // would cut it.
  const QByteArray big = mail("big line", "big@t", QByteArray(1 << 20, 'y') + "\n");
  // The explicit length 4 keeps 'a', NUL, 'b' and the newline; without it the QByteArray would end
  // at the NUL.
  QByteArray nul = mail("nul", "nul@t", QByteArray("a\0b\n", 4));
  // `subjects` is in sorted order, as the fixture's helper returns it. An empty `originals` means
  // that the case checks no bytes.
  struct Case {
    const char* name;
    QByteArray file;
    QStringList subjects;
    QList<QByteArray> originals;
  };
  const QList<Case> cases = {
      {"mboxrd", kSep + QByteArray(rd).replace("\n>From there", "\n>>From there").replace("\nFrom here", "\n>From here") + "\n",
       {"mboxrd"}, {rd}},
      {"mboxcl2 with a separator in its body", kSep + cl2 + "\n" + kSep + mail("after", "after@t"), {"after", "mboxcl2"}, {cl2}},
      {"a wrong Content-Length", kSep + wrongCl + "\n" + kSep + mail("next", "next@t"), {"next", "wrong length"}, {wrongCl}},
      {"a truncated last message", kSep + mail("whole", "whole@t") + "\n" + kSep + mail("cut", "cut@t", "a body cut in the mi"), {"cut", "whole"}, {}},
      {"CRLF", QByteArray(kSep).replace("\n", "\r\n") + crlf + "\r\n", {"crlf"}, {crlf}},
      {"a line of a megabyte", kSep + big, {"big line"}, {big}},
      {"NUL bytes", kSep + nul, {"nul"}, {nul}},
      {"a deleted message", kSep + mail("deleted", "del@t", "x\n", "X-Mozilla-Status: 0008\n") + "\n" + kSep + mail("kept", "kept@t"),
       {"kept"}, {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case has a folder of its own, and `n` is raised here once, so folder and file carry the
    // same number.
    const FolderPtr folder = local.account->CreateFolder(QStringLiteral("case%1").arg(++n), nullptr);
    ASSERT_TRUE(folder);
    const QString file = path(QStringLiteral("case%1.mbox").arg(n));
    write(file, c.file);
    const ImportSummary first = import({file}, folder);
    EXPECT_EQ(first.added, c.subjects.size()) << c.name << ": " << first.text().toStdString();
    EXPECT_EQ(subjects(folder->name()), c.subjects) << c.name;
    const ImportSummary second = import({file}, folder);
    EXPECT_EQ(second.added, 0) << c.name << ": " << second.text().toStdString();
    EXPECT_EQ(second.already, c.subjects.size()) << c.name;
    EXPECT_EQ(folder->Messages().size(), c.subjects.size()) << c.name;
    // Compared with the message before it was put in the mbox form, so separators, quoting and the
    // blank line between messages must not show up in what is stored.
    for (const QByteArray& original : c.originals) {
      bool found = false;
      for (const LightModelPtr& m : folder->Messages())
        if (local.account->DataBasicForLm(m).value_or(QByteArray()) == original) found = true;
      EXPECT_TRUE(found) << c.name << ": the message's own bytes are kept";
    }
    // The marked message is in neither `added` nor `already`; its own count is where it shows. The
    // check hangs on the case's name, so both have to change together.
    if (QByteArray(c.name) == "a deleted message") {
      EXPECT_EQ(first.skipped.value(QStringLiteral("marked deleted")), 1);
    }
  }
}

TEST_F(LocalImportTest, MessagesWithoutOrSharingAMessageIdAllImportOnce) {
  QByteArray file;
  // 101 messages without a Message-ID, then 100 that share one but differ in subject: 201 messages
  // that an import going by Message-ID alone would merge.
  for (int i = 0; i < 101; ++i) file += kSep + mail(QStringLiteral("none %1").arg(i)) + "\n";
  for (int i = 0; i < 100; ++i) file += kSep + mail(QStringLiteral("shared %1").arg(i), QStringLiteral("same@t")) + "\n";
  write(path("ids.mbox"), file);
  LocalImport::Options small;
  // In batches of 40 the third holds messages 80 to 119, so the shared ids begin inside it (at
  // 101) and go on in later batches.
  small.batch = 40;  // the repeats meet in one batch and across batches
  const ImportSummary s = import({path("ids.mbox")}, local.inbox(), small);
  EXPECT_EQ(s.added, 201) << s.text().toStdString();
  EXPECT_EQ(local.inbox()->Messages().size(), 201);
  QSet<QString> ids;
  for (const LightModelPtr& m : local.inbox()->Messages()) ids.insert(m->messageId());
  EXPECT_EQ(ids.size(), 201) << "each stored as a message of its own";
  EXPECT_TRUE(ids.contains(QStringLiteral("same@t")));
  qsizetype invalid = 0;
  for (const QString& id : ids) invalid += id.endsWith(QStringLiteral("@import.invalid")) ? 1 : 0;
  // All 101 without an id, and 99 of the 100 sharing one, get an id made for them: 101 + 99 = 200.
  // One message keeps "same@t".
  EXPECT_EQ(invalid, 200);
  const ImportSummary again = import({path("ids.mbox")}, local.inbox(), small);
  EXPECT_EQ(again.added, 0);
  EXPECT_EQ(again.already, 201);
  // Still one key for each message: the second import adds no keys for what it finds.
  EXPECT_EQ(keyRows(), 201);
  // Across a new start the identities hold.
  ASSERT_TRUE(local.reopen());
  EXPECT_EQ(import({path("ids.mbox")}, local.inbox(), small).added, 0);
  EXPECT_EQ(local.inbox()->Messages().size(), 201);
}

TEST_F(LocalImportTest, AStoredMessageWithoutItsKeyIsFoundByItsBytes) {
  // As after a stop between a batch's rows and its keys: the rows are there, the keys are not.
  write(path("k.mbox"), kSep + mail("a", "a@t") + "\n" + kSep + mail("b") + "\n");
  ASSERT_EQ(import({path("k.mbox")}).added, 2);
  // Removes the keys and leaves the messages. "b" has no Message-ID in its file, so the import
  // can't find it by id and has to compare bytes.
  local.account->store()->dbData()->inDatabase([](DbConnection* db) { ASSERT_TRUE(db->executeUpdate(QStringLiteral("delete from ImportKey"))); });
  const ImportSummary again = import({path("k.mbox")});
  EXPECT_EQ(again.added, 0) << again.text().toStdString();
  EXPECT_EQ(again.already, 2);
  // The import that found the messages by their bytes also wrote their keys again.
  EXPECT_EQ(keyRows(), 2);
  // Another message under a stored Message-ID is a message of its own.
  write(path("other.eml"), mail("a, changed", "a@t"));
  // The id matches a stored message but the subject differs. A match by id alone would count it as
  // already there and lose it.
  EXPECT_EQ(import({path("other.eml")}).added, 1);
  EXPECT_EQ(local.inbox()->Messages().size(), 3);
}

TEST_F(LocalImportTest, AMessageWhoseIntakeStoppedAfterItsRowIdIsStoredByTheNextImport) {
  // As after a kill between the intake's commit of the Message-IDs' row ids and its rows: a row
  // id stands for "o@t", and no message holds it.
  write(path("a.eml"), mail("a", "a@t"));
  ASSERT_EQ(import({path("a.eml")}).added, 1);
  local.account->store()->dbData()->inDatabase([](DbConnection* db) {
    // The stored form of an id is read from the table and then altered, so the inserted row has
    // the same form without this test knowing it. Just one message was imported, so the first row
    // is its own.
    DbCursor c = db->executeQuery(QStringLiteral("select messageid from MessageId"));
    ASSERT_TRUE(c.next());
    const QString stored = c.stringForColumn(0);
    ASSERT_TRUE(stored.contains(QLatin1String("a@t"))) << stored.toStdString();
    ASSERT_TRUE(db->executeUpdate(QStringLiteral("insert into MessageId (messageId) values (?)"),
                                  {QString(stored).replace(QLatin1String("a@t"), QLatin1String("o@t"))}));
  });
  write(path("o.eml"), mail("o", "o@t"));
  const ImportSummary summary = import({path("o.eml")});
  EXPECT_EQ(summary.added, 1) << "the row id alone is no message: " << summary.text().toStdString();
  EXPECT_EQ(summary.already, 0);
  ASSERT_TRUE(local.reopen());
  EXPECT_EQ(subjects(QStringLiteral("Inbox")), (QStringList{QStringLiteral("a"), QStringLiteral("o")}));
  // The second run finds a real message now, not just the row id.
  EXPECT_EQ(import({path("o.eml")}).already, 1) << "and once only";
}

TEST_F(LocalImportTest, ADroppedMessageIsStoredOnceWithItsBytes) {
  const QByteArray m = mail("dropped", "drop@t");
  ASSERT_TRUE(local.account->ImportData(m, local.inbox()));
  // True means that the account holds the message, not that it was added by this call; the count
  // below shows that it was stored once.
  ASSERT_TRUE(local.account->ImportData(m, local.inbox())) << "there already counts as taken";
  ASSERT_EQ(local.inbox()->Messages().size(), 1);
  const LightModelPtr stored = local.inbox()->Messages().first();
  EXPECT_EQ(local.account->DataBasicForLm(stored).value_or(QByteArray()), m);
  EXPECT_TRUE(stored->UidFlagsFolderId(local.inbox()->rowid()));
  EXPECT_FALSE(local.account->ImportData("not a message at all", local.inbox()));
}

// Two imports of one file: the first is cancelled from inside its own progress, the second has to
// take up exactly what is left.
TEST_F(LocalImportTest, ACancelKeepsWhatWasStoredAndProgressStaysBounded) {
  QByteArray file;
  for (int i = 0; i < 3000; ++i) file += kSep + mail(QStringLiteral("m %1").arg(i), QStringLiteral("m%1@t").arg(i)) + "\n";
  write(path("many.mbox"), file);
  LocalImport::Options o;
  o.batch = 100;
  LocalImport first(local.account, nullptr, o);
  int ticks = 0;
  // The view's thread is this one: each block runs as it is posted.
  first.setProgress([](std::function<void()> block) { block(); },
                    [&](const LocalImport::Counters& c) {
                      ++ticks;
                      // Cancels at the first progress call that sees 500 or more. Progress is
                      // throttled, so the exact number differs from run to run and the test checks
                      // a range.
                      if (c.added.load() >= 500) first.cancel();
                    });
  const ImportSummary s = first.ImportPaths({path("many.mbox")}, local.inbox());
  EXPECT_TRUE(s.canceled);
  EXPECT_GE(s.added, 500);
  EXPECT_LT(s.added, 3000);
  EXPECT_EQ(local.inbox()->Messages().size(), s.added) << "every message counted is stored";
  EXPECT_TRUE(s.text().contains(QStringLiteral("stopped before the end")));

  LocalImport rest(local.account, nullptr, o);
  int restTicks = 0;
  rest.setProgress([](std::function<void()> block) { block(); }, [&](const LocalImport::Counters&) { ++restTicks; });
  QElapsedTimer t;
  t.start();
  const ImportSummary r = rest.ImportPaths({path("many.mbox")}, local.inbox());
  EXPECT_EQ(r.added + s.added, 3000);
  // What the cancelled import counted as added is what this one finds, so no message of a finished
  // batch was lost or stored twice.
  EXPECT_EQ(r.already, s.added);
  EXPECT_EQ(local.inbox()->Messages().size(), 3000);
  // One publish per 33 ms and three to spare: an import of 1,000 ms may publish 1000 / 33 + 3 = 33
  // times. The timer starts before the import, so the time covers all of it.
  EXPECT_LE(rest.counters().publishes.load(), t.elapsed() / 33 + 3) << "at most 30 a second";
  // Each publish posted one block, and the blocks run at once, so the two counts agree.
  EXPECT_EQ(restTicks, rest.counters().publishes.load());
  EXPECT_EQ(rest.counters().done.load(), rest.counters().total.load());
}

TEST_F(LocalImportTest, AnImportIntoAnotherAccountRunsWhileOneIsUnderWay) {
  LocalAccountHarness other(QStringLiteral("second"), 8);
  ASSERT_TRUE(other.open());
  QByteArray file;
  for (int i = 0; i < 300; ++i) file += kSep + mail(QStringLiteral("m %1").arg(i), QStringLiteral("m%1@t").arg(i)) + "\n";
  write(path("many.mbox"), file);
  write(path("one.eml"), mail("alone", "alone@t"));
  LocalImport::Options o;
  o.batch = 100;
  // The first import stops in its progress until the second, into the other account, has ended.
  skylark::testing::Latch inFirst, secondEnded;
  // Set on the first import's thread and read on this one. It turns true only if the wait ended
  // because the second import had ended.
  std::atomic<bool> waited{false};
  LocalImport first(local.account, nullptr, o);
  first.setProgress([](std::function<void()> block) { block(); },
                    [&](const LocalImport::Counters& c) {
                      // Passes over calls before the first 100 messages, and after the stop has
                      // happened once, so the import is held a single time.
                      if (c.added.load() < 100 || inFirst.raised()) return;
                      inFirst.raise();
                      waited = secondEnded.wait();
                    });
  ImportSummary firstSummary;
  // `firstSummary` is written by this thread, so it is read after the join.
  std::thread running([&] { firstSummary = first.ImportPaths({path("many.mbox")}, local.inbox()); });
  ASSERT_TRUE(inFirst.wait());
  // Runs while the first import is held in the middle of its work. If imports shared one lock
  // across accounts, this one would wait for the first, which itself waits for this one to end.
  LocalImport second(other.account, nullptr, o);
  const ImportSummary s = second.ImportPaths({path("one.eml")}, other.inbox());
  // Must come before the join: the first import stands in its progress until it is raised.
  secondEnded.raise();
  running.join();
  EXPECT_TRUE(waited.load()) << "the second import waited for the first one's account";
  EXPECT_EQ(s.added, 1);
  EXPECT_EQ(firstSummary.added, 300);
}
