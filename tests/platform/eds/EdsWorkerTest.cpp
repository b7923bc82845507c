// The data server's worker against the real registry and factories on a private bus: the fixture
// books read whole (people, lists, categories, photos kept as files), "Add to Contacts" once per
// address, a change told within a second and a half, calendar items saved and found by UID, and
// a stopped calendar factory answered with an error within five seconds while the main thread
// runs on.
#include "platform/eds/EdsWorker.h"

#include "platform/calendar/CalendarItems.h"
#include "platform/foundation/MainQueue.h"
#include "support/EdsBus.h"
#include "support/RequirePeer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>

#include <gtest/gtest.h>

namespace skylark {
namespace {

using testing::EdsBus;

// The initialiser runs before main, so the environment is registered before gtest starts any test.
// gtest takes ownership of the pointer and deletes it; nothing here may.
const auto* kEnvironment = ::testing::AddGlobalTestEnvironment(new testing::EdsBusEnvironment);

// The process's bus with the data server, or the test ends as a missing peer.
#define WITH_BUS(b)             \
  EdsBus& b = EdsBus::shared(true); \
  if (!b.ok()) SKYLARK_MISSING_PEER("a private bus with the data server: " << b.why().toStdString())

// Waits, with the main thread running, for the worker's answer.
template <class T>
bool waitFor(const std::shared_ptr<std::optional<T>>& slot, int ms = 60000) {
  // Answers are put in the slot by functions on the main queue, and those run only while it is
  // pumped. A plain blocking wait would hold up the very answer it waits for. False means the slot
  // was still empty after ms milliseconds.
  return MainQueue::shared()->pumpUntil([&] { return slot->has_value(); }, std::chrono::milliseconds(ms));
}

QByteArray personCard(int i, const QString& tag, const QString& extra = {}) {
  return QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Person%1;Fixture\r\nFN:Fixture Person%1\r\nORG:Fixtures Inc\r\n"
                        "EMAIL;TYPE=WORK:p%1.%2@work.example.com\r\nEMAIL;TYPE=HOME:p%1.%2@home.example.com\r\n%3END:VCARD\r\n")
      .arg(i)
      .arg(tag, extra)
      .toUtf8();
}

struct Read {
  Error error;
  QList<EdsBookCards> books;
};

// Turns the worker's callback into a plain return value. The callback passes its answer on to the
// main queue, so the slot is written and read on one thread. The slot is shared because an answer
// may come after the wait has given up; it then lands in memory that is still alive. On a timeout
// the test is marked failed but goes on with a default Read.
Read readAll(EdsWorker& worker) {
  auto slot = std::make_shared<std::optional<Read>>();
  worker.readContacts([slot](Error e, QList<EdsBookCards> books) {
    MainQueue::shared()->async([slot, e, books] { *slot = Read{e, books}; });
  });
  EXPECT_TRUE(waitFor(slot)) << "no answer";
  return slot->value_or(Read{});
}

TEST(EdsWorker, ReadsAFixtureBookOfAThousandPeopleWithTheirMailsListsCategoriesAndPhotos) {
  WITH_BUS(b);
  const QString uid = b.makeBook(QStringLiteral("Fixture people"));
  ASSERT_FALSE(uid.isEmpty());
  EBookClient* client = b.connectBook(uid);
  ASSERT_TRUE(client);
  const QByteArray png = QByteArray::fromBase64(
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==");
  // A picture in another book's photos folder, outside the data server's own: never read either.
  QTemporaryDir elsewhere;
  // The path has the same folder names as a real photos folder and differs only in where it
  // starts, so a check on the names alone would let it through.
  const QString foreign = elsewhere.path() + QStringLiteral("/evolution/addressbook/another-book/photos/face.png");
  ASSERT_TRUE(QDir().mkpath(QFileInfo(foreign).path()));
  {
    // The block closes the file, which puts its bytes on disk before the worker could come to read
    // it.
    QFile f(foreign);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(png);
  }
  QList<QByteArray> cards;
  for (int i = 0; i < 1000; ++i) {
    QString extra;
    // Cards 0, 10, ... 990 get a category, which makes the 100 counted at the end; the team number
    // is 0, 1 or 2.
    if (i % 10 == 0) extra += QStringLiteral("CATEGORIES:Team%1\r\n").arg(i % 3);
    if (i == 7) extra += QStringLiteral("PHOTO;ENCODING=b;TYPE=PNG:%1\r\n").arg(QString::fromLatin1(png.toBase64()));
    // A photo link outside the data server's folders is never read.
    if (i == 8) extra += QStringLiteral("PHOTO;VALUE=uri:file:///etc/passwd\r\n");
    if (i == 9) extra += QStringLiteral("PHOTO;VALUE=uri:file://%1\r\n").arg(foreign);
    cards << personCard(i, QStringLiteral("read"), extra);
  }
  // One member is the work address of person 1, the other belongs to no card in the book. Both
  // must come back as MEMBER lines of a KIND:group card, although the list is stored here with
  // X-EVOLUTION-LIST and EMAIL lines.
  cards << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Fixture list\r\nX-EVOLUTION-LIST:TRUE\r\n"
                      "EMAIL:Fixture Person1 <p1.read@work.example.com>\r\nEMAIL:outsider@list.example.com\r\nEND:VCARD\r\n");
  ASSERT_TRUE(b.addCards(client, cards));
  g_object_unref(client);

  const std::shared_ptr<EdsWorker> worker = EdsWorker::start(testing::relaxedEdsOptions());
  const Read read = readAll(*worker);
  ASSERT_TRUE(read.error.ok()) << read.error.description.toStdString();
  // The bus is shared by the tests of this process, so other books may be in the answer; this one
  // is picked by its UID.
  const auto book = std::find_if(read.books.begin(), read.books.end(), [&](const EdsBookCards& x) { return x.uid == uid; });
  ASSERT_NE(book, read.books.end());
  EXPECT_EQ(book->name, QStringLiteral("Fixture people"));
  // The 1000 people and the one list.
  ASSERT_EQ(book->cards.size(), 1001);
  int withCategories = 0, lists = 0, photos = 0;
  for (const EdsCard& card : book->cards) {
    const QString text = QString::fromUtf8(card.vcard);
    if (text.contains(QStringLiteral("CATEGORIES:"))) ++withCategories;
    if (text.contains(QStringLiteral("KIND:group"))) {
      ++lists;
      EXPECT_TRUE(text.contains(QStringLiteral("MEMBER:mailto:p1.read@work.example.com"))) << text.toStdString();
      EXPECT_TRUE(text.contains(QStringLiteral("MEMBER:mailto:outsider@list.example.com"))) << text.toStdString();
    }
    if (!card.photo.isEmpty()) {
      ++photos;
      EXPECT_EQ(card.photo, png);
    }
    // The leading "p" keeps cards such as 18 or 89 from matching. A refused link leaves the photo
    // empty, while the card itself still counts among the 1001.
    if (text.contains(QStringLiteral("p8.read@")) || text.contains(QStringLiteral("p9.read@"))) {
      EXPECT_TRUE(card.photo.isEmpty());
    }
  }
  EXPECT_EQ(withCategories, 100);
  EXPECT_EQ(lists, 1);
  EXPECT_EQ(photos, 1);
  worker->stop();
}

TEST(EdsWorker, AddToContactsTwiceAddsOnePersonToTheDefaultBook) {
  WITH_BUS(b);
  ASSERT_TRUE(b.registry());
  const std::shared_ptr<EdsWorker> worker = EdsWorker::start(testing::relaxedEdsOptions());
  // A new address on each run, so a contact left from elsewhere can't turn the first add into a
  // repeat.
  const QString mail = QStringLiteral("twice.%1@example.com").arg(QUuid::createUuid().toString(QUuid::Id128));
  // The first pass must report the contact as written, the second must succeed with written false:
  // a known address is no error.
  for (const bool expected : {true, false}) {
    auto slot = std::make_shared<std::optional<std::pair<Error, bool>>>();
    // The second time in other letters: the address is the same.
    worker->addContact(QStringLiteral("Tess"), QStringLiteral("Twice"), expected ? mail : mail.toUpper(), [slot](Error e, bool written) {
      MainQueue::shared()->async([slot, e, written] { *slot = std::make_pair(e, written); });
    });
    ASSERT_TRUE(waitFor(slot));
    EXPECT_TRUE((*slot)->first.ok()) << (*slot)->first.description.toStdString();
    EXPECT_EQ((*slot)->second, expected);
  }
  // Counts in the book itself, so the result doesn't rest on the flag the worker reported.
  EXPECT_EQ(b.countInDefaultBook(mail), 1);
}

TEST(EdsWorker, AChangeInABookThatWasReadIsToldAfterASecondOfGathering) {
  WITH_BUS(b);
  const QString uid = b.makeBook(QStringLiteral("Fixture changes"));
  EBookClient* client = b.connectBook(uid);
  ASSERT_TRUE(client);
  ASSERT_TRUE(b.addCards(client, {personCard(1, QStringLiteral("change"))}));
  const std::shared_ptr<EdsWorker> worker = EdsWorker::start(testing::relaxedEdsOptions());
  // The callback counts directly, without going through the main queue, so it may run on another
  // thread; hence the atomic.
  auto told = std::make_shared<std::atomic<int>>(0);
  worker->watchContacts([told] { ++*told; });
  ASSERT_TRUE(readAll(*worker).error.ok());
  // The view is made after the read; a card added before it answers is not a change it saw.
  QElapsedTimer clock;
  // Added through the test's own client, so the worker can learn of it only from the data server.
  // The clock starts after the add has returned, when the gathering may already be running; the
  // bound of 900 ms leaves room for that.
  ASSERT_TRUE(b.addCards(client, {personCard(2, QStringLiteral("change"))}));
  clock.start();
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return told->load() > 0; }, std::chrono::seconds(10)));
  EXPECT_GE(clock.elapsed(), 900);  // gathered for a second, not told at once (how soon after is a benchmark's figure)
  g_object_unref(client);
  worker->stop();
}

TEST(EdsWorker, ABookAddedOrRemovedWhileRunningIsToldAndTheNextReadListsTheBooksAsTheyAreNow) {
  WITH_BUS(b);
  ASSERT_TRUE(b.registry());
  const std::shared_ptr<EdsWorker> worker = EdsWorker::start(testing::relaxedEdsOptions());
  auto told = std::make_shared<std::atomic<int>>(0);
  worker->watchContacts([told] { ++*told; });
  // The registry is followed from the first read on.
  ASSERT_TRUE(readAll(*worker).error.ok());
  const auto has = [](const Read& r, const QString& uid) {
    return std::any_of(r.books.begin(), r.books.end(), [&](const EdsBookCards& x) { return x.uid == uid; });
  };
  // Compared with a count taken now, not with zero, since the first read may already have caused a
  // telling.
  const int before = told->load();
  const QString uid = b.makeBook(QStringLiteral("Fixture arrived"));
  ASSERT_FALSE(uid.isEmpty());
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return told->load() > before; }, std::chrono::seconds(10))) << "a new book was not told";
  EBookClient* client = b.connectBook(uid);
  ASSERT_TRUE(client);
  ASSERT_TRUE(b.addCards(client, {personCard(1, QStringLiteral("arrived"))}));
  g_object_unref(client);
  const Read after = readAll(*worker);
  ASSERT_TRUE(after.error.ok()) << after.error.description.toStdString();
  ASSERT_TRUE(has(after, uid));
  const int added = told->load();
  ASSERT_TRUE(b.removeBook(uid));
  // The next read comes only after the telling, when the worker has heard of the removal; an
  // earlier one could still list the book.
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return told->load() > added; }, std::chrono::seconds(10))) << "a removed book was not told";
  const Read gone = readAll(*worker);
  ASSERT_TRUE(gone.error.ok()) << gone.error.description.toStdString();
  EXPECT_FALSE(has(gone, uid));
  worker->stop();
}

TEST(EdsWorker, AnEventAndATaskAreSavedInTheDefaultCalendarAndTaskListAndFoundByUid) {
  WITH_BUS(b);
  ASSERT_TRUE(b.registry());
  const std::shared_ptr<EdsWorker> worker = EdsWorker::start(testing::relaxedEdsOptions());
  for (const auto kind : {CalendarItems::Kind::Event, CalendarItems::Kind::Task}) {
    const CalendarRequest request{QStringLiteral("The new team badge"), QStringLiteral("Pick it up at the desk."),
                                  QDateTime(QDate(2026, 3, 2), QTime(9, 30), QTimeZone::utc()), QStringLiteral("skylark-message://1/42")};
    const QByteArray item = CalendarItems::component(kind, request);
    const auto itemKind = kind == CalendarItems::Kind::Event ? EdsWorker::ItemKind::Event : EdsWorker::ItemKind::Task;
    auto saved = std::make_shared<std::optional<std::pair<Error, QString>>>();
    // The UID handed back by the save is the only key the read below uses to find the item.
    worker->saveCalendarItem(itemKind, item, [saved](Error e, QString uid) { MainQueue::shared()->async([saved, e, uid] { *saved = std::make_pair(e, uid); }); });
    ASSERT_TRUE(waitFor(saved));
    ASSERT_TRUE((*saved)->first.ok()) << (*saved)->first.description.toStdString();
    auto found = std::make_shared<std::optional<std::pair<Error, QByteArray>>>();
    worker->readCalendarItem(itemKind, (*saved)->second, [found](Error e, QByteArray text) { MainQueue::shared()->async([found, e, text] { *found = std::make_pair(e, text); }); });
    ASSERT_TRUE(waitFor(found));
    ASSERT_TRUE((*found)->first.ok()) << (*found)->first.description.toStdString();
    const CalendarItems::Read back = CalendarItems::read((*found)->second);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.kind, kind);
    EXPECT_EQ(back.summary, request.subject);
    EXPECT_EQ(back.url, request.link);
    EXPECT_EQ(back.start, request.start);
    // An item lasts ten minutes: from 9:30 to 9:40 UTC here, for the task as well as the event.
    EXPECT_EQ(back.end, request.start.addSecs(600));
  }
}

TEST(EdsWorker, AStoppedCalendarFactoryEndsTheSaveWithAnErrorWithinFiveSecondsAndTheMainThreadRunsOn) {
  WITH_BUS(b);
  ASSERT_TRUE(b.registry());
  // Each save a new item (a UID of its own).
  const auto fresh = [] { return CalendarItems::component(CalendarItems::Kind::Event, {QStringLiteral("Held"), {}, QDateTime::currentDateTimeUtc(), {}}); };
  // The factory started, however long a cold start takes here.
  {
    const std::shared_ptr<EdsWorker> warm = EdsWorker::start(testing::relaxedEdsOptions());
    auto saved = std::make_shared<std::optional<Error>>();
    warm->saveCalendarItem(EdsWorker::ItemKind::Event, fresh(), [saved](Error e, QString) { MainQueue::shared()->async([saved, e] { *saved = e; }); });
    ASSERT_TRUE(waitFor(saved));
    ASSERT_TRUE((*saved)->ok()) << (*saved)->description.toStdString();
  }
  // The program's own bounds from here.
  const std::shared_ptr<EdsWorker> worker = EdsWorker::start();
  // Connected once; then the factory is held where it stands.
  auto first = std::make_shared<std::optional<Error>>();
  // This save makes the new worker's connection, so the held one below measures the wait for an
  // answer and not the connecting.
  worker->saveCalendarItem(EdsWorker::ItemKind::Event, fresh(), [first](Error e, QString) { MainQueue::shared()->async([first, e] { *first = e; }); });
  ASSERT_TRUE(waitFor(first));
  ASSERT_TRUE((*first)->ok()) << (*first)->description.toStdString();
  // A stopped process keeps its name on the bus, so calls to it go unanswered. A killed one would
  // give an error at once and the time limit would not be tried.
  ASSERT_TRUE(b.signalAll(EdsBus::kCalendarsName, SIGSTOP));
  QElapsedTimer clock;
  clock.start();
  auto held = std::make_shared<std::optional<Error>>();
  worker->saveCalendarItem(EdsWorker::ItemKind::Event, fresh(), [held](Error e, QString) { MainQueue::shared()->async([held, e] { *held = e; }); });
  // How long the call itself took to return. Under 20 ms shows that it hands the work over and
  // doesn't wait for the factory.
  const qint64 asked = clock.elapsed();
  // The main thread's timer keeps its beat while the save waits.
  qint64 last = clock.elapsed(), longest = 0;
  QTimer beat;
  QObject::connect(&beat, &QTimer::timeout, [&] {
    // Keeps the longest gap between two ticks. They are due every 10 ms, so a main thread held up
    // for a second would show as a gap of about 1000, far over the 200 allowed.
    longest = std::max(longest, clock.elapsed() - last);
    last = clock.elapsed();
  });
  beat.start(10);
  // Waits longer than the five seconds under test, so an answer after seven, say, is reported as
  // late and not as missing.
  const bool answered = waitFor(held, 10000);
  beat.stop();
  // Must come before the assertions that can leave the test: the bus is shared, and a factory left
  // stopped would hang the tests after this one.
  b.signalAll(EdsBus::kCalendarsName, SIGCONT);
  ASSERT_TRUE(answered);
  EXPECT_FALSE((*held)->ok());
  EXPECT_EQ((*held)->code, EdsWorker::TimedOut) << (*held)->description.toStdString();
  EXPECT_LE(clock.elapsed(), 5500);
  EXPECT_LT(asked, 20);
  EXPECT_LT(longest, 200);
  worker->stop();
}

// The count is read straight after stop() with no pumping between, so stop() may return only when
// the callbacks have run. They count directly for that reason; answers sent through the main queue
// would still be waiting there. A request answered twice would bring the count above five.
TEST(EdsWorker, RequestsLeftWhenTheWorkerStopsAreAnsweredAsStopped) {
  WITH_BUS(b);
  ASSERT_TRUE(b.registry());
  const std::shared_ptr<EdsWorker> worker = EdsWorker::start(testing::relaxedEdsOptions());
  auto answers = std::make_shared<std::atomic<int>>(0);
  for (int i = 0; i < 5; ++i) worker->readContacts([answers](Error, QList<EdsBookCards>) { ++*answers; });
  worker->stop();
  EXPECT_EQ(answers->load(), 5);
  auto late = std::make_shared<std::optional<Error>>();
  // After the stop the callback has to run before readContacts returns, as the slot is looked at
  // on the next line. A caller must therefore be ready for its callback to run inside the call.
  worker->readContacts([late](Error e, QList<EdsBookCards>) { *late = e; });
  ASSERT_TRUE(late->has_value());
  EXPECT_EQ((*late)->code, EdsWorker::Stopped);
}

}  // namespace
}  // namespace skylark
