// The sending strip and Messages ▸ Cancel Send in the launched program, against the loopback SMTP
// server: while a message is on the wire the menu item is on and the strip shows Cancel, which
// stops the message before its terminator leaves (the server records nothing); with nothing on
// the wire the item is off and says why.
#include "AppTestHome.h"
#include "AppTestWindows.h"
#include "OutboxTestSupport.h"
#include "accounts/AccountsController.h"
#include "app/life/AppDelegate.h"
#include "app/window/AppLogic.h"
#include "app/window/AppMenus.h"
#include "app/outbox/AppOutbox.h"
#include "app/menus/MainMenuController.h"
#include "app/menus/MainMenuModel.h"
#include "core/Logic.h"
#include "platform/ui/KMenu.h"
#include "platform/ui/KWindow.h"
#include "ui/appearance/BlockBtn.h"
#include "ui/list/view/MessageUpdateView.h"
#include "ui/list/view/MessagesView.h"
#include "ui/main/MainView.h"

#include <gtest/gtest.h>

namespace skylark {
namespace {

using namespace OutboxState;

constexpr int kUser = 93;

TEST(AppSendingStrip, TheStripsCancelStopsATransferBeforeItsTerminator) {
  SKYLARK_REQUIRE_SERVERS();
  testing::Home home;
  // Test builds pause before the commit gate, so that the click lands while the data goes out.
  qputenv("SKYLARK_SEND_WINDOW_DELAY_MS", "1500");
  AppDelegate delegate({});
  int code = 0;
  ASSERT_TRUE(delegate.launch(&code)) << code;
  qunsetenv("SKYLARK_SEND_WINDOW_DELAY_MS");
  const auto logic = std::dynamic_pointer_cast<AppLogic>(Logic::sharedLogic());
  ASSERT_TRUE(logic && logic->mainViewx() && logic->outbox());
  const AccountModelPtr account = outboxtest::smtpAccount(kUser);
  ASSERT_TRUE(logic->accounts()->AddModel(account) && account->CreateAccount() && account->OpenStore().ok());

  AppMenus* menus = delegate.menus();
  ASSERT_TRUE(menus);
  KMenuItem* cancelSend = menus->model().item(QStringLiteral("cancelSend"));
  ASSERT_TRUE(cancelSend);
  auto validated = [&] {
    menus->controller().invalidateContext();
    return menus->model().validator()(*cancelSend);
  };
  EXPECT_FALSE(validated());
  EXPECT_EQ(cancelSend->toolTip(), QStringLiteral("No message is being sent."));

  const auto outbox = logic->outbox();
  const QString to = accountstest::recipient(QStringLiteral("strip-cancel"));
  OutgoingMessage m;
  m.accRowId = account->rowid();
  m.identityAddress = account->mail();
  m.to = {MCOAddress::addressWithMailbox(to)};
  m.subject = QStringLiteral("Cancelled from the strip");
  m.text = QStringLiteral("Never delivered.");
  m.composerType = 7;
  std::optional<Error> queued;
  outbox->send(m, [&](Error e) { queued = e; });
  ASSERT_TRUE(testing::pump([&] { return queued.has_value(); }));
  ASSERT_TRUE(queued->ok()) << queued->description.toStdString();

  MessageUpdateView* strip = logic->mainViewx()->mv()->muv();
  qint64 id = 0;
  ASSERT_TRUE(testing::pump([&] {
    const auto rows = outbox->store()->rowsIn({kSending});
    if (!rows.isEmpty()) id = rows.first().rowid;
    return id != 0 && !strip->cancelButton()->isHidden();
  }, 20)) << "the strip never showed the transfer";
  EXPECT_TRUE(validated()) << "Cancel Send is on while a message is on the wire";

  strip->cancelButton()->performClick();
  ASSERT_TRUE(testing::pump([&] {
    const auto r = outbox->store()->row(id);
    return r && r->state == kCancelled && !outbox->isSending();
  }, 20)) << "the strip's Cancel did not stop the transfer";
  EXPECT_EQ(outboxtest::received(to), 0) << "cancelled before the terminator: nothing delivered";
  EXPECT_TRUE(testing::pump([&] { return strip->cancelButton()->isHidden(); }, 10));
  EXPECT_FALSE(validated());
  delegate.applicationWillTerminate();
}

}  // namespace
}  // namespace skylark
