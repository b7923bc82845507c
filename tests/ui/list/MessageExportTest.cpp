// Messages leaving the program: the drag payload with this run's token, file names made from
// subjects, files created without replacing anything, and raw bytes written as they are.
#include <gtest/gtest.h>

#include <QCborMap>
#include <QCborValue>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "ui/list/MessageDragPayload.h"
#include "ui/list/MessageExport.h"
#include "platform/foundation/MainQueue.h"
#include "support/WaitFor.h"

namespace skylark {
namespace {

TEST(MessageDragPayload, RoundTripAndForeignPayloadsRefused) {
  // Account 0, an empty folder list and a -1 inside a folder's pair are all legal and must survive
  // the trip. The refusals below differ from these by one value each: row id 0, account -2, folder
  // key -4.
  const QList<DraggedMessage> sent = {
      {12, 3, {{7, {101, 5}}, {9, {-1, 0}}}, false},
      {13, 0, {}, true},
  };
  const QByteArray data = MessageDragPayload::encode(sent);
  Error error;
  const auto back = MessageDragPayload::decode(data, &error);
  ASSERT_TRUE(back) << error.description.toStdString();
  EXPECT_EQ(*back, sent);
  // The foreign token tried next is also 16 bytes long, so it can be refused only for its content,
  // not for its length.
  EXPECT_EQ(MessageDragPayload::sessionToken().size(), 16);

  // Another run's token, none, damaged bytes, out-of-range numbers: refused as a whole.
  EXPECT_FALSE(MessageDragPayload::decode(MessageDragPayload::encode(sent, QByteArray(16, 'x')), &error));
  EXPECT_TRUE(error.description.contains(QStringLiteral("session")));
  EXPECT_FALSE(MessageDragPayload::decode(MessageDragPayload::encode(sent, QByteArray())));
  // The length is given because the second byte is zero: without it the array would end after \xff
  // and the rest would go untested.
  EXPECT_FALSE(MessageDragPayload::decode(QByteArray("\xff\x00garbage", 9)));
  EXPECT_FALSE(MessageDragPayload::decode(MessageDragPayload::encode({{0, 1, {}, false}})));   // no row id
  EXPECT_FALSE(MessageDragPayload::decode(MessageDragPayload::encode({{5, -2, {}, false}})));  // bad account
  EXPECT_FALSE(MessageDragPayload::decode(MessageDragPayload::encode({{5, 1, {{-4, {1, 1}}}, false}})));
  // Starts from the valid payload, so the token still matches and the text in place of the message
  // list is the only thing left to refuse.
  QCborMap wrongType = QCborValue::fromCbor(data).toMap();
  wrongType.insert(QStringLiteral("msgs"), QStringLiteral("text"));
  EXPECT_FALSE(MessageDragPayload::decode(QCborValue(wrongType).toCbor()));
}

TEST(MessageExport, FileNamesFromSubjects) {
  const QString longSubject(300, QLatin1Char('a'));
  // Each slash or control character turns into one underscore, while leading dots and spaces are
  // dropped. That leaves nothing of "..", so it gets the same name as an empty subject; that text
  // ends in a period itself, hence the two dots before "eml".
  const std::pair<QString, QString> cases[] = {
      {QStringLiteral("Report 3/4"), QStringLiteral("Report 3_4.eml")},
      {QStringLiteral("a\tb\nc\x01"), QStringLiteral("a_b_c_.eml")},
      {QStringLiteral("...hidden"), QStringLiteral("hidden.eml")},
      {QStringLiteral("  . x"), QStringLiteral("x.eml")},
      {QStringLiteral(".."), QStringLiteral("This message has no subject..eml")},
      {QString(), QStringLiteral("This message has no subject..eml")},
      {QStringLiteral("Grüße"), QStringLiteral("Grüße.eml")},
  };
  for (const auto& [subject, name] : cases) EXPECT_EQ(MessageExport::fileName(subject), name) << subject.toStdString();
  const QString cut = MessageExport::fileName(longSubject);
  EXPECT_LE(cut.toUtf8().size(), MessageExport::kMaxNameBytes);
  EXPECT_TRUE(cut.endsWith(QStringLiteral(".eml")));
  // Cut on a character boundary: a long run of two-byte characters stays valid UTF-8.
  const QString wide = MessageExport::fileName(QString(150, QChar(0x00E9)));
  // Measured in bytes, not characters: these 150 characters take 300 bytes in UTF-8.
  EXPECT_LE(wide.toUtf8().size(), MessageExport::kMaxNameBytes);
  EXPECT_EQ(QString::fromUtf8(wide.toUtf8()), wide);
}

TEST(MessageExport, NamesTakenGetNumbersAndNothingIsReplaced) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile existing(dir.filePath(QStringLiteral("Hi.eml")));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("keep");
  // Closed before the export runs, so that "keep" is on disk and the file is not held open here.
  existing.close();
  EXPECT_EQ(MessageExport::writeNew(dir.path(), QStringLiteral("Hi.eml"), "a"), QStringLiteral("Hi_1.eml"));
  // Both Hi.eml and Hi_1.eml are taken by now, so the search goes on to 2. The number goes before
  // the extension.
  EXPECT_EQ(MessageExport::writeNew(dir.path(), QStringLiteral("Hi.eml"), "b"), QStringLiteral("Hi_2.eml"));
  QFile kept(dir.filePath(QStringLiteral("Hi.eml")));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray("keep"));
  // A link planted under the name is not followed: the name counts as taken.
  ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("elsewhere")), dir.filePath(QStringLiteral("L.eml"))));
  // The link's target does not exist, and QFile::exists answers false for such a link. A check by
  // that call alone would take L.eml for free.
  EXPECT_EQ(MessageExport::writeNew(dir.path(), QStringLiteral("L.eml"), "c"), QStringLiteral("L_1.eml"));
  // Had the write gone through the link, its target would have been created here.
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("elsewhere"))));
  Error error;
  EXPECT_FALSE(MessageExport::writeNew(dir.filePath(QStringLiteral("missing")), QStringLiteral("x.eml"), "d", &error));
  EXPECT_FALSE(error.ok());
}

// A message with nothing but a subject, which is all that the planned names are made from here.
LightModelPtr messageWithSubject(const QString& subject) {
  LightModelPtr m = LightModel::initVoid();
  m->_realExt()->_subject.set(subject);
  return m;
}

TEST(MessageExport, EightBitMessagesAreWrittenByteForByteAndFailuresNamed) {
  QByteArray raw = "From: a@b\r\nSubject: =?iso-8859-1?q?caf=E9?=\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
  // The 14 counts the zero byte and what follows it. These bytes are not valid UTF-8, so a detour
  // through QString would change them.
  raw += QByteArray("caf\xe9 \x80\xff\x00 end\r\n", 14);
  QTemporaryDir dir;
  const LightModelPtr good = messageWithSubject(QStringLiteral("Same")), twin = messageWithSubject(QStringLiteral("Same")),
                      missing = messageWithSubject(QStringLiteral("Gone"));
  const QList<LightModelPtr> messages = {good, twin, missing};
  // Names are settled before anything is written: the folder is still empty, so the twin's number
  // comes from the list itself.
  const QStringList planned = MessageExport::plannedNames(messages);
  EXPECT_EQ(planned, (QStringList{QStringLiteral("Same.eml"), QStringLiteral("Same_1.eml"), QStringLiteral("Gone.eml")}));
  QList<std::pair<qint64, bool>> heard;  // on the main queue: done, finished
  const auto job = MessageExport::start(
      messages, planned, dir.path(),
      [&](const LightModelPtr& m) -> std::optional<QByteArray> {
        // No bytes for this message: the job has to report a failure under its planned name and
        // create no file.
        if (m == missing) return std::nullopt;
        return raw;
      },
      [&](const MessageExport::Job& j) {
        // Running on the main thread, the callback shares the list with the wait below without a
        // lock.
        EXPECT_TRUE(MainQueue::isMainThread());
        heard.append({j.done(), j.finished()});
      });
  // Pumping is what runs the callbacks. The wait ends on the finished flag, not on a count, and
  // the locals captured by reference must outlive the job's calls.
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return !heard.isEmpty() && heard.last().second; }, testing::kWaitBound));
  // Once after each message, the last when the job has finished; each tells the job as it is by then.
  ASSERT_EQ(heard.size(), 3);
  // Equal neighbours are allowed: a callback reads the job when it runs, so a late one may already
  // see the next message counted, as in 2, 3, 3.
  for (qsizetype i = 1; i < heard.size(); ++i) EXPECT_LE(heard[i - 1].first, heard[i].first);
  // A failed message counts as done too: 3 here, with two files written.
  EXPECT_EQ(heard.last(), std::make_pair(qint64(3), true));
  const MessageExport::Result result = job->result();
  EXPECT_EQ(result.written, (QStringList{QStringLiteral("Same.eml"), QStringLiteral("Same_1.eml")}));
  ASSERT_EQ(result.failures.size(), 1);
  EXPECT_TRUE(result.failures.first().contains(QStringLiteral("Gone.eml")));
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("Gone.eml"))));
  // Nothing else is left in the folder: no file for the failure, no half-written part.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name), result.written);
  for (const QString& name : result.written) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), raw);
  }
}

}  // namespace
}  // namespace skylark
