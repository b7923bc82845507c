// The two-step body as the engine reads it: the first part, nothing while the rest is held, the
// rest after release, then the end; and where a body is cut.
#include "platform/web/HeldBodyReply.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace skylark;

TEST(HeldBodyReply, GivesTheFirstPartThenWaitsThenTheRestThenEnds) {
  HeldBodyReply reply(QByteArray("<p>first</p><p>rest</p>"), 12);
  QSignalSpy ready(&reply, &QIODevice::readyRead);
  EXPECT_TRUE(reply.isSequential());
  EXPECT_EQ(reply.size(), 23);  // the engine takes the whole length as the content's
  char buffer[64];
  EXPECT_EQ(reply.read(buffer, 5), 5);
  EXPECT_EQ(QByteArray(buffer, 5), QByteArray("<p>fi"));
  EXPECT_EQ(reply.read(buffer, 64), 7);
  EXPECT_EQ(reply.read(buffer, 64), 0) << "held: nothing yet, but not the end";
  EXPECT_FALSE(reply.atEnd());
  EXPECT_FALSE(reply.released());
  reply.release();
  reply.release();
  EXPECT_EQ(ready.count(), 1);
  EXPECT_EQ(reply.bytesAvailable(), 11);
  EXPECT_EQ(reply.read(buffer, 64), 11);
  EXPECT_EQ(QByteArray(buffer, 11), QByteArray("<p>rest</p>"));
  EXPECT_TRUE(reply.atEnd());
  EXPECT_EQ(reply.read(buffer, 64), -1);
}

TEST(HeldBodyReply, CutsAfterATagEndPastTheBudgetAndKeepsShortBodiesWhole) {
  const QByteArray body = QByteArray(100, 'x') + "<b title=\"a\">" + QByteArray(300, 'y');
  struct Case {
    qsizetype budget;
    qsizetype expected;
  } cases[] = {
      {50, 113},                 // past 50, the first '>' ends the <b> tag
      {120, body.size()},        // no tag ends past the budget
      {300, body.size()},        // not twice the budget long: whole
      {0, body.size()},
  };
  for (const Case& c : cases) EXPECT_EQ(HeldBodyReply::firstPartLength(body, c.budget), c.expected) << c.budget;
}
