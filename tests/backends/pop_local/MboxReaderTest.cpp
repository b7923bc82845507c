// The mbox reader over the flavours writers produce and the damage files carry: quoted and
// unquoted body lines, right and wrong Content-Length headers, CRLF files, a line of a megabyte,
// NUL bytes, a deleted message kept until compaction, a truncated end; the import key that
// ignores the fields programs rewrite; the emlx message cut at its count and a partial one put
// back together from its attachment files.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSet>
#include <QTemporaryDir>

#include <random>

#include "backends/pop_local/EmlxReader.h"
#include "backends/pop_local/ImportKey.h"
#include "backends/pop_local/MboxReader.h"
#include "model/UidFlags.h"

using namespace skylark;

namespace {

// A reader over bytes in memory, handed out in pieces of `chunk` so that lines straddle reads.
std::vector<MboxMessage> readAll(const QByteArray& file, MboxCounts* counts = nullptr, qint64 chunk = 7) {
  qint64 at = 0;
  MboxReader reader([&](char* into, qint64 size) -> qint64 {
    const qint64 n = std::min({size, chunk, qint64(file.size()) - at});
    std::memcpy(into, file.constData() + at, size_t(n));
    at += n;
    return n;
  });
  std::vector<MboxMessage> out;
  while (auto m = reader.next()) out.push_back(*m);
  if (counts) *counts = reader.counts();
  EXPECT_EQ(reader.position(), file.size()) << "every byte taken in once";
  return out;
}

QByteArray msg(const char* subject, const char* body, const char* extra = "") {
  return QByteArray("From: a@example.org\nSubject: ") + subject + "\nMessage-ID: <" + subject + "@example.org>\n" + extra + "\n" + body;
}

const QByteArray kSep = "From sender@example.org Mon Jun  3 10:00:00 2024\n";

}  // namespace

TEST(MboxReader, SplitsEachFlavourAtItsSeparatorsOnly) {
  struct Case {
    const char* name;
    QByteArray file;
    QList<QByteArray> expected;
    qint64 deleted = 0;
  };
  const QByteArray one = msg("one", "Hello\n"), two = msg("two", "Bye\n");
  // mboxrd: ">From " in the body was written ">>From "; mboxo: written ">From ".
  const QByteArray quotedBody = msg("q", "a\n>From the start\n>>From deeper\nb\n");
  const QByteArray clBody = QByteArray("line\n\n") + kSep + "z\n>From kept as it is\n";
  const QByteArray cl2 = "From: a@example.org\nSubject: cl\nMessage-ID: <cl@x>\nContent-Length: " + QByteArray::number(clBody.size()) + "\n\n" + clBody;
  const QByteArray clWrong = "From: a@example.org\nSubject: w\nMessage-ID: <w@x>\nContent-Length: 9999\n\nshort\n";
  const QByteArray crlf = QByteArray(msg("crlf", "Line\n")).replace("\n", "\r\n");
  const QByteArray bigLine = msg("big", (QByteArray(1 << 20, 'x') + "\n").constData());
  QByteArray nul = msg("nul", "a\n");
  nul.insert(nul.size() - 2, QByteArray("\0\0\0", 3));
  const QList<Case> cases = {
      {"two plain", kSep + one + "\n" + kSep + two + "\n", {one, two}},
      {"text before the first separator is not mail", QByteArray("junk\n\n") + kSep + one + "\n", {one}},
      {"a From line in a body without a blank line before it", kSep + msg("b", "x\nFrom here Mon Jun 3 10:00:00 2024\n") + "\n",
       {msg("b", "x\nFrom here Mon Jun 3 10:00:00 2024\n")}},
      {"a From line without a date", kSep + msg("d", "x\n\nFrom the desk of Bob\n") + "\n", {msg("d", "x\n\nFrom the desk of Bob\n")}},
      {"quoted lines lose one >", kSep + quotedBody + "\n", {msg("q", "a\nFrom the start\n>From deeper\nb\n")}},
      {"a right Content-Length hides a separator", kSep + cl2 + "\n" + kSep + one + "\n", {cl2, one}},
      {"a wrong Content-Length splits after all", kSep + clWrong + "\n" + kSep + one + "\n", {clWrong, one}},
      {"a Content-Length past a separator it hid", kSep + QByteArray(clWrong).replace("short\n", "s\n\n" + QByteArray(kSep) + "Subject: hid\n\nh\n") + "\n",
       {QByteArray(clWrong).replace("short\n", "s\n"), "Subject: hid\n\nh\n"}},
      {"CRLF", QByteArray(kSep).replace("\n", "\r\n") + crlf + "\r\n" + QByteArray(kSep).replace("\n", "\r\n") + crlf + "\r\n", {crlf, crlf}},
      {"a line of a megabyte", kSep + bigLine + "\n" + kSep + one, {bigLine, one}},
      {"NUL bytes", kSep + nul + "\n" + kSep + one, {nul, one}},
      {"a truncated last message", kSep + one + "\n" + kSep + "From: cut@example.org\nSubj", {one, "From: cut@example.org\nSubj"}},
      {"a deleted message is skipped", kSep + msg("gone", "x\n", "X-Mozilla-Status: 0009\n") + "\n" + kSep + one, {one}, 1},
  };
  for (const Case& c : cases) {
    for (qint64 chunk : {qint64(3), qint64(1 << 20)}) {
      MboxCounts counts;
      const std::vector<MboxMessage> got = readAll(c.file, &counts, chunk);
      ASSERT_EQ(qsizetype(got.size()), c.expected.size()) << c.name << " chunk " << chunk;
      for (qsizetype i = 0; i < c.expected.size(); ++i) EXPECT_EQ(got[size_t(i)].data, c.expected[i]) << c.name << " #" << i;
      EXPECT_EQ(counts.deleted, c.deleted) << c.name;
    }
  }
}

TEST(MboxReader, StatusFieldsGiveTheMarks) {
  struct Case {
    const char* fields;
    qint64 flags;
    bool marks;
  } cases[] = {
      {"", 0, false},
      {"Status: RO\n", kFlagSeen, true},
      {"Status: O\n", 0, true},
      {"Status: RO\nX-Status: AF\n", kFlagSeen | kFlagAnswered | kFlagFlagged, true},
      {"X-Mozilla-Status: 0003\n", kFlagSeen | kFlagAnswered, true},
      {"X-Mozilla-Status: 0004\n", kFlagFlagged, true},
  };
  for (const Case& c : cases) {
    const auto got = readAll(kSep + msg("s", "x\n", c.fields));
    ASSERT_EQ(got.size(), 1u) << c.fields;
    EXPECT_EQ(got[0].flags, c.flags) << c.fields;
    EXPECT_EQ(got[0].hasMarks, c.marks) << c.fields;
  }
}

TEST(MboxReader, SeparatorLinesNeedASenderATimeAndAFourDigitYear) {
  struct Case {
    const char* line;
    bool is;
  } cases[] = {
      {"From a@b.c Mon Jun  3 10:00:00 2024\n", true},
      {"From - Tue Jan 01 00:00:01 2002\n", true},
      {"From MAILER-DAEMON Fri Jul  8 12:08:34 2011 +0000\n", true},
      {"From a@b.c Mon, 3 Jun 2024 10:00 +0200\n", true},
      {"From the desk of Bob\n", false},
      {"From a@b.c Mon Jun 3 2024\n", false},
      {"From a@b.c 10:00:00\n", false},
      {"From  \n", false},
      {">From a@b.c Mon Jun  3 10:00:00 2024\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MboxReader::IsFromLine(c.line, qsizetype(std::strlen(c.line))), c.is) << c.line;
}

TEST(MboxReader, LooksLikeMboxByNameOrByItsNeighbours) {
  QTemporaryDir dir;
  auto write = [&](const QString& name, const QByteArray& data) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
  };
  const QByteArray mail = kSep + msg("m", "x\n");
  write("mbox", mail);
  write("Old.MBOX", mail);
  write("Inbox", mail);
  write("Inbox.msf", "");
  write("Lonely", mail);
  write("notes.txt", mail);
  EXPECT_TRUE(MboxReader::LooksLikeMbox(dir.filePath("mbox")));
  EXPECT_TRUE(MboxReader::LooksLikeMbox(dir.filePath("Old.MBOX")));
  EXPECT_TRUE(MboxReader::LooksLikeMbox(dir.filePath("Inbox"))) << "another program's folder file, beside its index";
  EXPECT_FALSE(MboxReader::LooksLikeMbox(dir.filePath("Lonely"))) << "no index, no sub-folders: not taken for mail";
  EXPECT_FALSE(MboxReader::LooksLikeMbox(dir.filePath("notes.txt")));
}

TEST(ImportKey, IgnoresRewrittenFieldsAndLineEndsButNotContent) {
  const QByteArray base = "Message-ID: <k@example.org>\nSubject: k\nStatus: RO\n\nbody\n";
  const ImportKey::Digest d = ImportKey::Of(base);
  EXPECT_EQ(d.messageId, QStringLiteral("<k@example.org>"));
  EXPECT_EQ(d.key.size(), ImportKey::kSize);
  const QByteArray same[] = {
      "Message-ID: <k@example.org>\nSubject: k\nStatus: O\nX-Mozilla-Status: 0001\nX-Mozilla-Status2: 00000000\n\nbody\n",
      "Message-ID: <k@example.org>\r\nSubject: k\r\n\r\nbody\r\n",
      "Content-Length: 5\nLines: 1\nMessage-ID: <k@example.org>\nSubject: k\nX-UID: 9\nX-Keywords: a\n  b\n\nbody\n",
  };
  for (const QByteArray& s : same) EXPECT_EQ(ImportKey::Of(s).key, d.key) << s.constData();
  const QByteArray other[] = {
      "Message-ID: <k@example.org>\nSubject: k\n\nbody!\n",
      "Message-ID: <k2@example.org>\nSubject: k\n\nbody\n",
      "Message-ID: <k@example.org>\nSubject: K\n\nbody\n",
  };
  for (const QByteArray& o : other) EXPECT_NE(ImportKey::Of(o).key, d.key) << o.constData();
  EXPECT_EQ(ImportKey::Of("Subject: none\n\nx\n").messageId, QString());
  EXPECT_TRUE(ImportKey::MissingId(d.key).endsWith(QStringLiteral("@import.invalid")));
  EXPECT_EQ(ImportKey::MissingId(d.key).size(), 32 + 15);
  EXPECT_EQ(ImportKey::SecondId(d.key, QStringLiteral("<k.1/x@example.org>")),
            QString::fromLatin1(d.key.left(16).toHex()) + QStringLiteral(".k.1x@import.invalid"));
}

// The keyer hands back ImportKey::Of's digests in the order the messages went in, whether its
// helpers key them or the caller does, taken as they come, in bursts when full, or all at the end.
TEST(ImportKey, TheKeyerGivesEachMessagesDigestInOrder) {
  std::vector<QByteArray> messages;
  std::mt19937 rng(11);
  for (int i = 0; i < 3000; ++i) {
    QByteArray m = "Message-ID: <m" + QByteArray::number(i % 700) + "@example.org>\nSubject: s\n\n";
    m += QByteArray(int(rng() % (i % 97 == 0 ? 700000 : 9000)), char('a' + i % 26));
    messages.push_back(i % 301 == 5 ? QByteArray() : m);
  }
  struct Case {
    int helpers;
    int takeEvery;  // 0: only when full, then all at the end
  } const cases[] = {{0, 1}, {3, 1}, {3, 0}, {1, 7}, {6, 0}};
  for (const Case& c : cases) {
    ImportKeyer keyer(c.helpers);
    std::vector<ImportKey::Digest> got;
    for (size_t i = 0; i < messages.size(); ++i) {
      keyer.add(messages[i]);
      if (keyer.full() || (c.takeEvery > 0 && i % size_t(c.takeEvery) == 0)) got.push_back(keyer.take());
    }
    while (keyer.waiting() > 0) got.push_back(keyer.take());
    ASSERT_EQ(got.size(), messages.size()) << c.helpers;
    for (size_t i = 0; i < messages.size(); ++i) {
      const ImportKey::Digest want = ImportKey::Of(messages[i]);
      ASSERT_EQ(got[i].key, want.key) << c.helpers << " " << i;
      ASSERT_EQ(got[i].messageId, want.messageId) << c.helpers << " " << i;
    }
    EXPECT_EQ(keyer.take().key, QByteArray());  // nothing left to take
  }
}

TEST(EmlxReader, TakesExactlyTheCountedBytesAndPutsBackAPartialMessagesParts) {
  const QByteArray message = "Subject: e\nMessage-ID: <e@x>\n\nlast line\n";
  const QByteArray plist = "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict/></plist>\n";
  const QByteArray file = QByteArray::number(message.size()) + "\n" + message + plist;
  EmlxReader::Result r = EmlxReader::Read(QStringLiteral("1.emlx"), file);
  ASSERT_TRUE(r.message);
  EXPECT_EQ(*r.message, message) << "the property list is not part of the message";
  EXPECT_FALSE(EmlxReader::Read(QStringLiteral("2.EMLX"), QByteArray::number(message.size() + 500) + "\n" + message).message)
      << "a count beyond the file";

  // A partial file: its second part's body lies in Attachments/7/2/.
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Messages")));
  ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Attachments/7/2")));
  QFile part(dir.filePath(QStringLiteral("Attachments/7/2/report.pdf")));
  ASSERT_TRUE(part.open(QIODevice::WriteOnly));
  part.write("%PDF-1.4 the report");
  part.close();
  const QByteArray partial =
      "Subject: p\nMessage-ID: <p@x>\nContent-Type: multipart/mixed; boundary=\"BB\"\n\n--BB\nContent-Type: text/plain\n\nsee attached\n"
      "--BB\nContent-Type: application/pdf; name=report.pdf\nContent-Transfer-Encoding: base64\nX-Apple-Content-Length: 19\n\n\n--BB--\n";
  const QString path = dir.filePath(QStringLiteral("Messages/7.partial.emlx"));
  r = EmlxReader::Read(path, QByteArray::number(partial.size()) + "\n" + partial + plist);
  ASSERT_TRUE(r.message);
  EXPECT_EQ(r.missingParts, 0);
  EXPECT_TRUE(r.message->contains(QByteArray("%PDF-1.4 the report").toBase64())) << r.message->constData();
  EXPECT_TRUE(r.message->contains("see attached\n--BB\n"));
  EXPECT_TRUE(r.message->endsWith("--BB--\n"));
  EXPECT_FALSE(r.message->contains("X-Apple-Content-Length"));
  // Without its files, the message comes as it is and says what it lacks.
  r = EmlxReader::Read(dir.filePath(QStringLiteral("Messages/8.partial.emlx")), QByteArray::number(partial.size()) + "\n" + partial);
  ASSERT_TRUE(r.message);
  EXPECT_EQ(*r.message, partial);
  EXPECT_EQ(r.missingParts, 1);
}

// 10,000 damaged copies of a file of 24 messages (cut short, NUL bytes, a line of 10 MB, a
// separator or stray bytes put in): the reader always ends, hands every byte in once, and gives
// back every message that begins after the damage as it was.
TEST(MboxReader, DamageNeverLosesTheMessagesAfterIt) {
  QList<QByteArray> messages;
  QList<qsizetype> starts;
  QByteArray file;
  for (int i = 0; i < 24; ++i) {
    const QByteArray m = msg(QByteArray("m" + QByteArray::number(i)).constData(),
                             QByteArray("body " + QByteArray::number(i) + "\n" + (i % 3 ? ">From quoted\n" : "") + "end\n").constData());
    starts << file.size();
    messages << QByteArray(m).replace(">From quoted", "From quoted");
    file += kSep + m + "\n";
  }
  std::mt19937 rng(20240603);
  qint64 slowest = 0;
  for (int n = 0; n < 10000; ++n) {
    QByteArray damaged = file;
    const qsizetype at = qsizetype(rng() % uint32_t(file.size()));
    qsizetype damageEnd = at;
    switch (n % 5) {
      case 0:
        damaged.truncate(at);
        damageEnd = file.size();
        break;
      case 1: {
        const QByteArray nul(1 + int(rng() % 40), '\0');
        damaged.insert(at, nul);
        damageEnd = at;
        break;
      }
      case 2: {
        const QByteArray line = n % 500 == 2 ? QByteArray(10 << 20, 'L') + "\n" : QByteArray(1 + int(rng() % 3000), 'l');
        damaged.insert(at, line);
        break;
      }
      case 3:
        damaged.insert(at, "\n\nFrom x@y Tue Jan  1 00:00:00 2002\n");
        break;
      default:
        for (int k = 0; k < 8 && at + k < damaged.size(); ++k) damaged[at + k] = char(rng() % 256);
        damageEnd = at + 8;
        break;
    }
    QElapsedTimer t;
    t.start();
    const std::vector<MboxMessage> got = readAll(damaged, nullptr, 1 + n % 4096);
    slowest = std::max(slowest, t.elapsed());
    QSet<QByteArray> found;
    for (const MboxMessage& m : got) found.insert(m.data);
    for (qsizetype i = 0; i < messages.size(); ++i) {
      // A message whose separator and the blank line before it come after the damage.
      if (starts[i] - 1 <= damageEnd) continue;
      ASSERT_TRUE(found.contains(messages[i])) << "file " << n << " damaged at " << at << " lost message " << i;
    }
  }
  // A guard against a reader that stops making progress, not a speed figure (bench/ has those):
  // the copies with the 10-MB line, read a few bytes at a time, take seconds on a loaded machine.
  EXPECT_LT(slowest, 30000) << "no file holds the reader without end";
}
