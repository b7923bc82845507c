// The Today companion over an exchange folder of a test's own: the newest rows of the chosen
// folder read off the main thread, changes on disk read once per burst, rows that leave only on
// the program's "ok", and the window's header, rows and refusals as drawn.
#include "TodayList.h"
#include "TodayWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <utility>

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/PropertyList.h"
#include "shared/extension_data/ExtensionUtilities.h"

namespace skylark {
namespace {

using namespace std::chrono_literals;

// A folder laid out as the reader expects it, Today/<account>/<folder name>.plist, and removed
// when the test ends. Each write replaces the whole file of one account and folder, so calling it
// again with a larger `n` looks like new mail.
struct Exchange {
  QTemporaryDir dir;
  QString folder() const { return dir.path(); }
  // One account's file of a standard folder with `n` messages, the newest at `newest`.
  void write(const QString& account, const QString& name, qint64 code, int n, double newest = 1700000000) {
    QVariantList data;
    for (int i = 0; i < n; ++i) {
      // Message 0 is the newest and each further one is a minute older: with the default date,
      // messages 0, 1 and 2 are at 1700000000, 1699999940 and 1699999880. The number also appears
      // in the subject, the sender and the message id, so a test can tell which row it sees.
      data.append(QVariantMap{{ExtensionMessage::kSubject, QStringLiteral("%1 %2").arg(name).arg(i)},
                              {ExtensionMessage::kMessageId, QStringLiteral("<%1.%2@%3>").arg(name).arg(i).arg(account)},
                              {ExtensionMessage::kFrom, QStringLiteral("Sender %1").arg(i)},
                              {ExtensionMessage::kAccount, account},
                              {ExtensionMessage::kDate, newest - 60 * i},
                              {ExtensionMessage::kIsUnread, i % 2 == 0},
                              {ExtensionMessage::kFolder, name},
                              {ExtensionMessage::kFolderStid, code}});
    }
    const QString path = folder() + QStringLiteral("/Today/") + account;
    QDir().mkpath(path);
    // ASSERT_TRUE returns from this function alone, which must stay void for it; the test that
    // called it goes on, already marked as failed.
    ASSERT_TRUE(PropertyList::writeFile(path + QLatin1Char('/') + name + QStringLiteral(".plist"),
                                        QVariantMap{{ExtensionTodayFile::kFolder, name},
                                                    {ExtensionTodayFile::kAccount, account},
                                                    {ExtensionTodayFile::kData, data}})
                    .ok());
  }
};

// A real TodayList over the exchange folder, with its two ports replaced: reading is counted by
// thread, and sending records the link and answers with whatever `verdict` returns.
struct Fixture {
  Exchange exchange;
  // Atomic because the reading thread raises them while the test thread looks at them.
  std::atomic<int> offMain{0}, onMain{0};
  // Guards `sent`, which the send port appends to while a test may be polling it.
  std::mutex mutex;
  QStringList sent;
  // An empty Error is the program's "ok"; a test puts its own function here to refuse some links
  // or all of them.
  std::function<Error(const QString&)> verdict = [](const QString&) { return Error(); };
  std::function<void()> afterRead;  // runs on the reading thread, after the files were read
  // Declared last and so destroyed first: both ports reach the other members through `this`, which
  // therefore have to outlive the list.
  std::unique_ptr<TodayList> list;

  Fixture() {
    TodayList::Ports ports;
    // The fixture is built on the test's own thread, so that thread counts as the main one.
    const QThread* main = QThread::currentThread();
    ports.read = [this, main] {
      (QThread::currentThread() == main ? onMain : offMain)++;
      auto folders = ExtensionReaders::Today(exchange.folder());
      // The hook is taken out before it is called, so it runs once. The reading that follows its
      // own write finds it empty and does not write again.
      if (afterRead) std::exchange(afterRead, nullptr)();
      return folders;
    };
    ports.send = [this](const QString& url) {
      {
        // The lock is held for the append alone and released before `verdict` runs.
        std::lock_guard lock(mutex);
        sent << url;
      }
      return verdict(url);
    };
    list = std::make_unique<TodayList>(exchange.folder(), ports);
  }
  // Conditions run on the test's thread while its queue is served, so they may look at the list
  // directly. After 10 s the wait gives up and returns false.
  bool waitFor(const std::function<bool()>& condition) {
    return MainQueue::shared()->pumpUntil(condition, 10s);
  }
  QStringList subjects() const {
    QStringList out;
    for (const TodayList::Row& r : list->rows()) out << r.message.subject;
    return out;
  }
};

TEST(TodayList, TheTenNewestOfTheChosenFolderReadOffTheMainThread) {
  Fixture f;
  f.exchange.write(QStringLiteral("a@example.org"), QStringLiteral("Inbox"), 1, 7, 1700000000);
  // Thirty seconds later than the first account, so the two interleave: b's message 0 (+30 s), a's
  // 0 (0 s), b's 1 (-30 s), a's 1 (-60 s). That is why each subject comes twice below and row 0
  // belongs to b.
  f.exchange.write(QStringLiteral("b@example.org"), QStringLiteral("Inbox"), 1, 7, 1700000030);
  f.exchange.write(QStringLiteral("a@example.org"), QStringLiteral("To Do"), 11, 3, 1800000000);
  EXPECT_EQ(f.list->segment(), TodayList::kInbox);
  f.list->setSegment(0);  // a choice never made
  EXPECT_EQ(f.list->segment(), TodayList::kInbox);
  f.list->start();
  ASSERT_TRUE(f.waitFor([&] { return f.list->readsDone() == 1; }));
  EXPECT_EQ(f.onMain.load(), 0);
  EXPECT_EQ(f.offMain.load(), 1);
  // Seven messages from each account make fourteen, more than the list shows, so the four oldest
  // are cut.
  ASSERT_EQ(f.list->rows().size(), TodayList::kRows);
  // The two accounts' messages merged, newest first; To Do's newer ones are not among them.
  EXPECT_EQ(f.subjects().mid(0, 4), (QStringList{"Inbox 0", "Inbox 0", "Inbox 1", "Inbox 1"}));
  EXPECT_EQ(f.list->rows()[0].message.account, QStringLiteral("b@example.org"));
  for (const TodayList::Row& r : f.list->rows()) EXPECT_EQ(r.message.folderStandardId, 1);
  f.list->setSegment(TodayList::kToDo);
  // Nothing is waited for after the choice, so the rows must come from the folders already read
  // and not from a new reading.
  EXPECT_EQ(f.subjects(), (QStringList{"To Do 0", "To Do 1", "To Do 2"}));
  f.list->setSegment(TodayList::kMemo);
  // No Memo file was written, and a folder without one gives an empty list.
  EXPECT_TRUE(f.list->rows().isEmpty());
}

TEST(TodayList, ABurstOfChangesOnDiskIsReadOnce) {
  Fixture f;
  f.exchange.write(QStringLiteral("a@example.org"), QStringLiteral("Inbox"), 1, 2);
  f.list->start();
  ASSERT_TRUE(f.waitFor([&] { return f.list->readsDone() == 1; }));
  for (int i = 3; i <= 6; ++i) f.exchange.write(QStringLiteral("a@example.org"), QStringLiteral("Inbox"), 1, i);
  // Six rows can come from the last write alone, so this waits for the final state and not for one
  // in the middle of the burst.
  ASSERT_TRUE(f.waitFor([&] { return f.list->rows().size() == 6; }));
  // Let any reading still due come, then count.
  MainQueue::shared()->pumpUntil([] { return false; }, std::chrono::milliseconds(TodayList::kCoalesceMs + 300));
  // One reading at the start and at most two for the burst, which may fall across the end of a
  // waiting period. A reading for each write would make five.
  EXPECT_LE(f.list->readsDone(), 3) << "four writes within moments";
  EXPECT_EQ(f.onMain.load(), 0);
}

TEST(TodayList, AnAccountWrittenWhileTheFilesWereReadIsShownWithoutWaitingForTheNextPeriod) {
  Fixture f;
  f.exchange.write(QStringLiteral("a@example.org"), QStringLiteral("Inbox"), 1, 2);
  // The new account's folder appears after the reading but before anything watches it.
  f.afterRead = [&] { f.exchange.write(QStringLiteral("b@example.org"), QStringLiteral("Inbox"), 1, 3, 1700000030); };
  f.list->start();
  ASSERT_TRUE(f.waitFor([&] { return f.list->rows().size() == 5; })) << f.list->rows().size() << " rows";
}

TEST(TodayList, RowsLeaveOnOkAndARefusalStaysUnderItsRow) {
  Fixture f;
  f.exchange.write(QStringLiteral("me@example.org"), QStringLiteral("Inbox"), 1, 3);
  f.verdict = [](const QString& url) {
    // The message ids run from Inbox.0 to Inbox.2, so just the middle message is refused, whatever
    // is asked for it.
    return url.contains(QLatin1String("Inbox.1")) ? Error(QStringLiteral("t"), 1, QStringLiteral("The message was not found in Skylark."))
                                                   : Error();
  };
  f.list->start();
  ASSERT_TRUE(f.waitFor([&] { return f.list->rows().size() == 3; }));
  f.list->archive(1);
  // Checked before any events are served: the row is marked as waiting within archive() itself,
  // not when the answer arrives.
  EXPECT_TRUE(f.list->rows()[1].waiting);
  ASSERT_TRUE(f.waitFor([&] { return !f.list->rows()[1].refusal.isEmpty(); }));
  EXPECT_EQ(f.subjects(), (QStringList{"Inbox 0", "Inbox 1", "Inbox 2"})) << "a refused archive keeps its row";
  EXPECT_EQ(f.list->rows()[1].refusal, QStringLiteral("The message was not found in Skylark."));
  // Once this row has left, the others move up: the refused "Inbox 1" becomes row 0 and "Inbox 2"
  // row 1, which is the row the reply below is for.
  f.list->trash(0);
  ASSERT_TRUE(f.waitFor([&] { return f.list->rows().size() == 2; }));
  EXPECT_EQ(f.subjects(), (QStringList{"Inbox 1", "Inbox 2"}));
  f.list->reply(1);
  ASSERT_TRUE(f.waitFor([&] {
    // The send port may be appending at this moment, so the size is read under the same lock.
    std::lock_guard lock(f.mutex);
    return f.sent.size() == 3;
  }));
  // The whole link is spelled out once to pin its order and escaping: "@" becomes %40 and the
  // angle brackets of the message id become %3C and %3E. The other two links are checked by their
  // beginning.
  EXPECT_EQ(f.sent[0], QStringLiteral("skylark://archive?mail=me%40example.org&messageid=%3CInbox.1%40me%40example.org%3E&folderstandardid=1"));
  EXPECT_TRUE(f.sent[1].startsWith(QStringLiteral("skylark://delete?")));
  EXPECT_TRUE(f.sent[2].startsWith(QStringLiteral("skylark://reply?")));
  MainQueue::shared()->pumpUntil([&] { return !f.list->rows()[1].waiting; }, 5s);
  EXPECT_EQ(f.list->rows().size(), 2) << "a reply leaves the row";
  // A message taken off stays off when the files are read again before the program rewrote them.
  f.list->changedOnDisk();
  // The file still holds all three messages, so the reading awaited here brings "Inbox 0" back
  // from disk and the list has to leave it out.
  const int reads = f.list->readsDone();
  ASSERT_TRUE(f.waitFor([&] { return f.list->readsDone() > reads; }));
  EXPECT_EQ(f.subjects(), (QStringList{"Inbox 1", "Inbox 2"}));
}

TEST(TodayWindow, HeaderRowsAndRefusalsAsDrawn) {
  Fixture f;
  // Twelve messages, two more than are shown, dated from the present moment backwards, so the date
  // drawn is that of a message which has just come.
  f.exchange.write(QStringLiteral("me@example.org"), QStringLiteral("Inbox"), 1, 12, double(QDateTime::currentSecsSinceEpoch()));
  f.verdict = [](const QString&) { return Error(QStringLiteral("t"), 1, QStringLiteral("Skylark could not be reached")); };
  // The window works on the fixture's list through a plain pointer. Declared after the fixture, it
  // is destroyed before the list.
  TodayWindow window(f.list.get());
  window.resize(340, 700);
  window.show();
  f.list->start();
  TodayRowsView* rows = window.rowsView();
  ASSERT_TRUE(f.waitFor([&] { return rows->rowCount() == 10; }));
  QStringList checked;
  for (QToolButton* b : window.findChildren<QToolButton*>())
    if (b->isCheckable() && b->isChecked()) checked << b->text();
  // Comparing the whole list proves that one folder button is checked and no other, besides
  // showing which.
  EXPECT_EQ(checked, QStringList{QStringLiteral("Inbox")});
  const QStringList texts = rows->drawnTexts(0);
  EXPECT_TRUE(texts.contains(QStringLiteral("Sender 0"))) << qPrintable(texts.join(u'|'));
  EXPECT_TRUE(texts.contains(ExtensionDate::centralDate(f.list->rows()[0].message.sentDate()))) << qPrintable(texts.join(u'|'));
  EXPECT_EQ(rows->toolTipAt(rows->buttonRect(0, TodayRowsView::Button::Archive).center()), QStringLiteral("Archive"));
  // The buttons are areas of the rows view and not widgets, so the click goes to the view itself
  // at the middle of the button's rectangle.
  QTest::mouseClick(rows, Qt::LeftButton, Qt::NoModifier, rows->buttonRect(0, TodayRowsView::Button::Archive).center());
  ASSERT_TRUE(f.waitFor([&] { return rows->drawnTexts(0).contains(QStringLiteral("Skylark could not be reached")); }));
  EXPECT_GT(rows->rowRect(0).height(), rows->rowRect(1).height()) << "the refusal is drawn under its row";
  EXPECT_EQ(f.list->rows().size(), 10);
}

// A line too long for its row is drawn cut, and its tip is the whole text.
TEST(TodayWindow, ACutLineKeepsItsWholeTextAsItsTip) {
  Fixture f;
  const QString longSender = QStringLiteral("A sender whose name is far too long for the narrow window of the companion");
  // Written by hand because Exchange::write makes its own short senders.
  QVariantList data{QVariantMap{{ExtensionMessage::kSubject, QStringLiteral("Short")},
                                {ExtensionMessage::kMessageId, QStringLiteral("<long@example.org>")},
                                {ExtensionMessage::kFrom, longSender},
                                {ExtensionMessage::kDate, 1700000000.0},
                                {ExtensionMessage::kFolderStid, 1}}};
  QDir().mkpath(f.exchange.folder() + QStringLiteral("/Today/me@example.org"));
  ASSERT_TRUE(PropertyList::writeFile(f.exchange.folder() + QStringLiteral("/Today/me@example.org/Inbox.plist"),
                                      QVariantMap{{ExtensionTodayFile::kFolder, QStringLiteral("Inbox")},
                                                  {ExtensionTodayFile::kAccount, QStringLiteral("me@example.org")},
                                                  {ExtensionTodayFile::kData, data}})
                  .ok());
  TodayWindow window(f.list.get());
  window.resize(340, 400);
  window.show();
  f.list->start();
  TodayRowsView* rows = window.rowsView();
  ASSERT_TRUE(f.waitFor([&] { return rows->rowCount() == 1; }));
  const QString drawn = rows->drawnTexts(0).first();
  // U+2026 is the ellipsis that ends a line cut to fit its row.
  EXPECT_TRUE(drawn.endsWith(QChar(0x2026))) << drawn.toStdString();
  EXPECT_LT(drawn.size(), longSender.size());
  const QRect row = rows->rowRect(0);
  // The point lies 60 pixels in and 10 down from the row's corner, on the sender's line, whose tip
  // is expected and not the subject's.
  EXPECT_EQ(rows->toolTipAt(QPoint(row.left() + 60, row.top() + 10)), longSender);
}

// A sender's picture is drawn only from a picture of bounded size; other data draws the badge.
TEST(TodayWindow, AnAvatarIsDrawnOnlyFromAPictureOfBoundedSize) {
  // Gives a plain green PNG of the given size as base64 text, the form in which a message carries
  // its avatar.
  const auto png = [](QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(0, 200, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
  };
  ExtensionMessage m;
  m.from = QStringLiteral("Ada");
  // Drawn before any avatar is set, so this is the badge for the sender's name. The name stays the
  // same in every case below, which lets refused data be compared with it pixel by pixel.
  const QImage badge = TodayWindow::avatar(m, 36).toImage();
  struct Case {
    const char* what;
    QString avatar;
    bool picture;
  };
  // The wide picture has just 2000 * 8 = 16,000 pixels, so its width and not its area is what puts
  // it over the bound. The PNG in lines has the same bytes as the first case and must survive the
  // line breaks within its base64.
  const Case cases[] = {
      {"a PNG", png(QSize(64, 64)), true},
      {"a PNG in lines of 64 joined by CRLF", [&] {
         const QString plain = png(QSize(64, 64));
         QStringList lines;
         for (qsizetype at = 0; at < plain.size(); at += 64) lines << plain.mid(at, 64);
         return lines.join(QStringLiteral("\r\n"));
       }(), true},
      {"bytes that are no picture", QString::fromLatin1(QByteArray(600, 'x').toBase64()), false},
      {"no base64", QStringLiteral("%%%"), false},
      {"a PNG wider than 1,024 pixels", png(QSize(2000, 8)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m.avatar = c.avatar;
    const QImage drawn = TodayWindow::avatar(m, 36).toImage();
    // An accepted picture is checked at its centre alone, so the test does not depend on how the
    // edges are drawn.
    if (c.picture) EXPECT_EQ(drawn.pixelColor(drawn.width() / 2, drawn.height() / 2), QColor(0, 200, 0));
    else EXPECT_EQ(drawn, badge);
  }
}

}  // namespace
}  // namespace skylark
