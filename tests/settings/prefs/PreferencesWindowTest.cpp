// The preferences window offscreen: its toolbar, the panes in their slots, switching with its
// title and its frame.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGraphicsEffect>
#include <QPointer>

#include "core/PreferenceTestSupport.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/KToolbar.h"
#include "settings/accounts/AccountConfigView.h"
#include "settings/accounts/ConfigController.h"
#include "settings/prefs/LayoutView.h"
#include "settings/prefs/NotificationView.h"
#include "settings/prefs/PlaceholderPane.h"
#include "settings/prefs/AdvancedView.h"
#include "settings/prefs/PreferencesWindow.h"
#include "settings/prefs/PluginsPane.h"
#include "support/WaitFor.h"

namespace skylark {
namespace {

class PreferencesWindowTest : public testing::PreferenceTest {
 protected:
  // `from`: the defaults the window reads and writes (the fixture's unless given).
  std::unique_ptr<PreferencesWindow> make(UserDefaults* from = nullptr) {
    PrefsPorts ports;
    ports.prefs = load();
    ports.defaults = from ? from : defaults.get();
    auto window = std::make_unique<PreferencesWindow>(std::make_shared<PreferencesWindowModel>(), controller, ports);
    window->setAnimated(false);
    return window;
  }
  std::shared_ptr<ConfigController> controller = std::make_shared<ConfigController>();
};

TEST_F(PreferencesWindowTest, OpensOnAccountsWithEveryPaneInItsSlot) {
  auto window = make();
  EXPECT_EQ(controller->prefWin(), window.get());
  QStringList ids;
  for (const KToolbarItem& item : window->toolbar()->items()) ids << item.identifier;
  EXPECT_EQ(ids, (QStringList{"Accounts", "General", "Interaction", "Layout", "ConfigServices", "Notification", "Advanced"}));
  EXPECT_FALSE(window->toolbar()->isMovable());
  EXPECT_EQ(window->toolbar()->selectedItemIdentifier(), "Accounts");
  EXPECT_EQ(window->windowTitle(), "Accounts");
  EXPECT_TRUE(dynamic_cast<AccountConfigView*>(window->currentPane()));
  EXPECT_EQ(window->currentPane(), window->accountsPane());
  EXPECT_TRUE(dynamic_cast<LayoutView*>(window->pane(PreferencesWindowModel::kAppearance)));
  EXPECT_TRUE(dynamic_cast<AdvancedView*>(window->pane(PreferencesWindowModel::kAdvanced)));
  // Every item has an image, the theme's or a drawn one.
  for (const KToolbarItem& item : window->toolbar()->items()) EXPECT_FALSE(window->toolbar()->actionFor(item.identifier)->icon().isNull());
}

TEST_F(PreferencesWindowTest, ASwitchRetitlesShowsThePaneAndKeepsTheTopLeftCorner) {
  auto window = make();
  window->show();
  window->toolbar()->clickItem(QStringLiteral("Layout"));
  EXPECT_EQ(window->windowTitle(), "Appearance");
  EXPECT_TRUE(window->currentPane()->isVisibleTo(window.get()));
  EXPECT_EQ(window->contentView()->frame().height(), 590);
  const QRectF appearance = window->frame();
  window->toolbar()->clickItem(QStringLiteral("Notification"));
  const QRectF notification = window->frame();
  EXPECT_EQ(notification.topLeft(), appearance.topLeft());
  EXPECT_EQ(appearance.height() - notification.height(), 380);
  EXPECT_TRUE(dynamic_cast<NotificationView*>(window->currentPane()));
  EXPECT_FALSE(window->pane(PreferencesWindowModel::kAppearance)->isVisibleTo(window.get()));
  // The same item again: nothing changes.
  window->setWindowTitle(QStringLiteral("unchanged"));
  window->toolbar()->clickItem(QStringLiteral("Notification"));
  EXPECT_EQ(window->windowTitle(), "unchanged");
  EXPECT_EQ(window->frame(), notification);
  window->toolbar()->clickItem(QStringLiteral("Interaction"));
  EXPECT_EQ(window->windowTitle(), "Composing");
  EXPECT_EQ(window->toolbar()->selectedItemIdentifier(), "Interaction");
}

// With the animation on, both panes show while the window resizes, the old one fading out and
// the new one in; a second click cuts the first switch short; at the end only the current pane
// shows, with no effect left on any pane.
TEST_F(PreferencesWindowTest, AnAnimatedSwitchCrossFadesThePanesAndEndsOnTheCurrentOne) {
  auto window = make();
  window->setAnimated(true);
  window->show();
  QWidget* accounts = window->currentPane();
  window->toolbar()->clickItem(QStringLiteral("Layout"));
  QWidget* appearance = window->pane(PreferencesWindowModel::kAppearance);
  EXPECT_TRUE(accounts->isVisibleTo(window.get()));
  EXPECT_TRUE(appearance->isVisibleTo(window.get()));
  EXPECT_TRUE(accounts->graphicsEffect() && appearance->graphicsEffect());
  window->toolbar()->clickItem(QStringLiteral("Notification"));
  QWidget* notification = window->pane(PreferencesWindowModel::kNotification);
  EXPECT_FALSE(accounts->isVisibleTo(window.get()));
  EXPECT_FALSE(accounts->graphicsEffect());
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return !appearance->isVisibleTo(window.get()) && !notification->graphicsEffect(); },
                                             std::chrono::seconds(20)));
  EXPECT_EQ(window->currentPane(), notification);
  EXPECT_TRUE(notification->isVisibleTo(window.get()));
  EXPECT_FALSE(appearance->graphicsEffect());
}

TEST_F(PreferencesWindowTest, ClosedDuringACrossFadeItOpensAgainOnOnePane) {
  auto window = make();
  window->setAnimated(true);
  window->show();
  QWidget* accounts = window->currentPane();
  window->toolbar()->clickItem(QStringLiteral("Layout"));
  window->toolbar()->clickItem(QStringLiteral("Accounts"));
  window->close();
  window->show();
  QWidget* appearance = window->pane(PreferencesWindowModel::kAppearance);
  EXPECT_EQ(window->currentPane(), accounts);
  EXPECT_TRUE(accounts->isVisibleTo(window.get()));
  EXPECT_FALSE(appearance->isVisibleTo(window.get())) << "the pane it faded from is gone";
  EXPECT_FALSE(accounts->graphicsEffect());
  EXPECT_FALSE(appearance->graphicsEffect());
}

TEST_F(PreferencesWindowTest, ClosingKeepsThePaneShown) {
  auto window = make();
  window->show();
  window->toolbar()->clickItem(QStringLiteral("General"));
  KView* general = window->currentPane();
  window->close();
  window->show();
  EXPECT_EQ(window->currentPane(), general);
  EXPECT_EQ(window->windowTitle(), "General");
}

// The window of the next run opens on the pane this run's window was left on: the switch is
// kept in the defaults file, read again as a later start reads it. A kept pane that no longer
// exists opens the first pane.
TEST_F(PreferencesWindowTest, ANewRunOpensOnThePaneTheLastRunLeftItOn) {
  const QString path = defaults->path();
  const QString key = QLatin1String(PreferencesWindowModel::kLastPaneKey);
  {
    auto window = make();
    window->show();
    EXPECT_EQ(window->windowTitle(), "Accounts");
    window->toolbar()->clickItem(QStringLiteral("Interaction"));
    ASSERT_EQ(window->windowTitle(), "Composing");
  }
  ASSERT_TRUE(testing::waitFor([&] { return UserDefaults(path).integerValue(key, -1) == PreferencesWindowModel::kComposing; }));
  // As the next run reads them: the file, through defaults of its own.
  UserDefaults nextRun(path);
  {
    auto window = make(&nextRun);
    EXPECT_EQ(window->windowTitle(), "Composing");
    EXPECT_EQ(window->toolbar()->selectedItemIdentifier(), "Interaction");
    EXPECT_EQ(window->currentPane(), window->pane(PreferencesWindowModel::kComposing));
    window->show();
    EXPECT_TRUE(window->currentPane()->isVisibleTo(window.get()));
    EXPECT_FALSE(window->accountsPane()->isVisibleTo(window.get()));
  }
  ASSERT_TRUE(nextRun.setValue(key, 99).ok());
  auto window = make(&nextRun);
  EXPECT_EQ(window->windowTitle(), "Accounts");
  EXPECT_EQ(window->currentPane(), window->accountsPane());
}

// The Plug-ins pane holds the view the program hands in, filling the pane; a window without
// the maker has no such item.
TEST_F(PreferencesWindowTest, ThePlugInsPaneHoldsTheProgramsViewFillingIt) {
  auto model = std::make_shared<PreferencesWindowModel>();
  model->addPluginsPane();
  PrefsPorts ports;
  ports.prefs = load();
  ports.defaults = defaults.get();
  QPointer<QWidget> made;
  ports.pluginsView = [&]() -> QWidget* { return made = new QWidget; };
  PreferencesWindow window(model, controller, ports);
  window.setAnimated(false);
  window.show();
  auto* pane = dynamic_cast<PluginsPane*>(window.pane(PreferencesWindowModel::kPlugins));
  ASSERT_TRUE(pane);
  ASSERT_TRUE(made);
  EXPECT_EQ(pane->view(), made.data());
  EXPECT_EQ(made->parentWidget(), pane);
  window.toolbar()->clickItem(QStringLiteral("Plugins"));
  EXPECT_EQ(window.windowTitle(), "Plug-ins");
  EXPECT_EQ(window.currentPane(), pane);
  EXPECT_EQ(made->size(), pane->size());
  EXPECT_FALSE(make()->pane(PreferencesWindowModel::kPlugins));
}

}  // namespace
}  // namespace skylark
