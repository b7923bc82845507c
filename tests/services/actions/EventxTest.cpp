// The calendar actions without the data server: the menus' two items, a menu action that writes
// one .ics file into Tmp and hands it to the desktop once, and rule actions that open nothing.
#include "services/actions/Eventx.h"

#include "model/LightModel.h"
#include "platform/calendar/CalendarDestination.h"
#include "platform/foundation/MainQueue.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace skylark {
namespace {

// Drives Eventx directly and checks what would reach the desktop. HandOver joins an Eventx to an
// IcsHandOver whose opener only records paths, so a test can compare the recorded paths with the
// files in a temporary Tmp and with the saved and failed callbacks. The main queue has to be
// pumped before those results are read.
TEST(Eventx, TheMenusListTheCalendarsTwoItemsAndNoOtherSystemsApplications) {
  QStringList titles;
  for (const Eventx::MenuItem& i : Eventx::menuItems()) titles << i.title;
  EXPECT_EQ(titles, (QStringList{QStringLiteral("Create Calendar Event"), QStringLiteral("Create Reminder")}));
  EXPECT_EQ(Eventx::menuItems()[0].kind, CalendarItems::Kind::Event);
  EXPECT_EQ(Eventx::menuItems()[1].kind, CalendarItems::Kind::Task);
  for (int service = 1; service <= 10; ++service) EXPECT_FALSE(Eventx::applicationInstalled(service)) << service;
  EXPECT_FALSE(Evernotex::isSignedIn());
  EXPECT_TRUE(Evernotex::menuItems().isEmpty());
}

struct HandOver {
  // Member order matters: the destination's initializer reads dir, and that of eventx reads
  // destination. Destruction runs in reverse, so the folder goes last.
  QTemporaryDir dir;
  QStringList opened;
  // The opener captures this, so a HandOver must stay at one address while its destination lives.
  std::shared_ptr<IcsHandOver> destination = std::make_shared<IcsHandOver>(dir.path() + QStringLiteral("/Tmp"), [this](const QString& path) {
    opened << path;
    return true;
  });
  int saved = 0;
  QStringList failed;
  std::shared_ptr<Eventx> eventx = std::make_shared<Eventx>(destination, Eventx::Feedback{[this] { ++saved; }, [this](const QString& t) { failed << t; }});
};

TEST(Eventx, AMenuActionWithoutTheDataServerWritesOneIcsFileAndHandsItToTheDesktopOnce) {
  HandOver h;
  const LightModelPtr message = LightModel::init();
  h.eventx->createFromMessages(CalendarItems::Kind::Event, {message});
  // Runs the main queue until no action is left, for at most ten seconds; the counts below are
  // final only then.
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return h.eventx->running() == 0; }, std::chrono::seconds(10)));
  ASSERT_EQ(h.opened.size(), 1);
  EXPECT_EQ(h.saved, 1);
  EXPECT_TRUE(h.failed.isEmpty());
  const QStringList files = QDir(h.dir.path() + QStringLiteral("/Tmp")).entryList({QStringLiteral("*.ics")}, QDir::Files);
  ASSERT_EQ(files.size(), 1);
  EXPECT_EQ(QDir(h.dir.path() + QStringLiteral("/Tmp")).filePath(files[0]), h.opened[0]);
  QFile f(h.opened[0]);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const CalendarItems::Read read = CalendarItems::read(f.readAll());
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.kind, CalendarItems::Kind::Event);
  EXPECT_EQ(read.url, message->urlformessage());
  // The event lasts 600 seconds: a start at 09:00 has to give an end at 09:10.
  EXPECT_EQ(read.end, read.start.addSecs(600));
}

TEST(Eventx, RuleActionsWithoutTheDataServerOpenNothing) {
  HandOver h;
  const LightModelPtr message = LightModel::init();
  // 0 and 11 lie just outside the numbers 1 to 10 used above, so both edges are covered too.
  for (int service = 0; service <= 11; ++service) h.eventx->runRuleService(service, message, QStringLiteral("Newsletters"));
  MainQueue::shared()->pump();
  EXPECT_EQ(h.eventx->running(), 0);
  EXPECT_TRUE(h.opened.isEmpty());
  EXPECT_TRUE(QDir(h.dir.path() + QStringLiteral("/Tmp")).entryList({QStringLiteral("*.ics")}, QDir::Files).isEmpty());
}

}  // namespace
}  // namespace skylark
