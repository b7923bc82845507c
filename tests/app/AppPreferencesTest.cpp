// The preferences window's side in the program: the notification server asked for its
// capabilities without waiting, against a fake server on a private bus.
#include "app/services/AppPreferences.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/foundation/MainQueue.h"
#include "support/FakeNotificationServer.h"

namespace skylark {
namespace {

TEST(AppPreferences, TheButtonsHintIsAskedOfTheNotificationServerWithoutWaiting) {
  testing::PrivateNotificationBus bus;
  QString why;
  if (!bus.start(&why)) SKYLARK_MISSING_PEER(why.toStdString());
  const struct {
    bool withActions;
  } cases[] = {{true}, {false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.withActions);
    {
      std::lock_guard l(bus.server().mutex);
      bus.server().capabilities = {QStringLiteral("body")};
      if (c.withActions) bus.server().capabilities << QStringLiteral("actions");
    }
    std::optional<bool> answer;
    AppPreferences::askNotificationActions([&](bool has) { answer = has; }, bus.address());
    EXPECT_FALSE(answer.has_value());  // the call returned before the server answered
    ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return answer.has_value(); }, std::chrono::seconds(20)));
    EXPECT_EQ(*answer, c.withActions);
  }
}

}  // namespace
}  // namespace skylark
