// The responder chain: an action without target climbs from the first responder through the
// superviews and the window to the application delegate; an explicit target takes it or nobody
// does; first-responder refusal and the key-view loop on Qt focus.
#include "platform/ui/KResponder.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

namespace skylark {
namespace {

QStringList* g_log = nullptr;

// The application delegate of the tests: the Help menu's links and the reply menu land here.
class Delegate : public QObject {
  Q_OBJECT
 public slots:
  void Rate(QObject* sender) { *g_log << QStringLiteral("delegate Rate from %1").arg(sender->objectName()); }
  void support() { *g_log << "delegate support"; }
};

// A pane that takes one action itself.
class Pane : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
 public slots:
  void ReplyAll(QObject*) { *g_log << "pane ReplyAll"; }
};

struct Chain : ::testing::Test {
  QStringList log;
  Delegate delegate;
  QWidget window;
  Pane* pane = new Pane(&window);
  QLineEdit* field = new QLineEdit(pane);
  QObject sender;
  void SetUp() override {
    g_log = &log;
    sender.setObjectName("item");
    KResponderChain::setApplicationDelegate(&delegate);
  }
  void TearDown() override {
    KResponderChain::setApplicationDelegate(static_cast<QObject*>(nullptr));
    g_log = nullptr;
  }
};

TEST_F(Chain, AnActionWithoutTargetReachesTheApplicationDelegate) {
  ASSERT_TRUE(KResponderChain::makeFirstResponder(&window, field));
  EXPECT_EQ(KResponderChain::firstResponder(&window), field);
  EXPECT_TRUE(KResponderChain::sendAction("Rate:", nullptr, &sender, &window));
  EXPECT_TRUE(KResponderChain::sendAction("support:", nullptr, &sender, &window));  // the sender is optional
  EXPECT_EQ(log, (QStringList{"delegate Rate from item", "delegate support"}));
}

TEST_F(Chain, TheFirstObjectOnTheChainThatTakesTheActionWins) {
  KResponderChain::makeFirstResponder(&window, field);
  EXPECT_TRUE(KResponderChain::sendAction("ReplyAll:", nullptr, &sender, &window));
  EXPECT_EQ(log, QStringList{"pane ReplyAll"});
  EXPECT_FALSE(KResponderChain::sendAction("Unknown:", nullptr, &sender, &window));
  EXPECT_TRUE(KResponderChain::hasTargetForAction("Rate:", &window));
  EXPECT_FALSE(KResponderChain::hasTargetForAction("Unknown:", &window));
}

TEST_F(Chain, AnExplicitTargetTakesTheActionOrNobodyDoes) {
  EXPECT_TRUE(KResponderChain::sendAction("ReplyAll:", pane, &sender));
  EXPECT_FALSE(KResponderChain::sendAction("Rate:", pane, &sender)) << "no fall-back to the chain";
  EXPECT_EQ(log, QStringList{"pane ReplyAll"});
}

TEST_F(Chain, WithNoFirstResponderTheWindowStartsTheChain) {
  KResponderChain::makeFirstResponder(&window, nullptr);
  EXPECT_EQ(KResponderChain::firstResponder(&window), &window);
  EXPECT_TRUE(KResponderChain::sendAction("Rate:", nullptr, &sender, &window));
  EXPECT_FALSE(KResponderChain::sendAction("ReplyAll:", nullptr, &sender, &window)) << "the pane is not on it";
}

TEST_F(Chain, ViewsThatRefuseFirstResponderKeepTheFocusWhereItWas) {
  auto* button = new QPushButton(pane);
  KResponderChain::setAcceptsFirstResponder(button, false);
  KResponderChain::makeFirstResponder(&window, field);
  EXPECT_FALSE(KResponderChain::makeFirstResponder(&window, button));
  EXPECT_EQ(KResponderChain::firstResponder(&window), field);

  auto* second = new QLineEdit(pane);
  KResponderChain::setNextKeyView(field, second);
  EXPECT_EQ(KResponderChain::nextValidKeyView(field), second);
}

}  // namespace
}  // namespace skylark

#include "KResponderTest.moc"
