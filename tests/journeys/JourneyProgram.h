// The program the user journeys drive: launched once as main launches it (the delegate's two
// stages, its windows, menus and keys) on a data folder of its own, against the demo servers on
// ports of their own, with a few messages of the journeys' own put in the demo Inbox first. Input
// goes in as key presses and clicks on the real windows; the journeys read what the windows draw.
#pragma once

#include <QHash>
#include <QProcess>
#include <QStringList>
#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include "settings/setup/AccountRegistration.h"
#include "support/CountingHttpServer.h"
#include "support/OwnXDisplay.h"
#include "support/PrivateBus.h"

class QWidget;

namespace skylark {

class AccountModel;
class AppDelegate;
class AppLogic;
class KMenuItem;
class LightModel;
class MainWindow;
class MCOIMAPSession;
class MessageCellView;
class MessagesTableView;
class MessageListController;

namespace journeys {

// The journeys' own messages in the Inbox, newest first.
inline const QString kReadSubject = QStringLiteral("Journey: read me");
inline const QString kArchiveSubject = QStringLiteral("Journey: archive me");
inline const QString kUnreadSubject = QStringLiteral("Journey: mark me unread");
inline const QString kNewsletterSubject = QStringLiteral("Journey: the weekly pictures");
// A message with a Cc, for the reply to all.
inline const QString kReplyAllSubject = QStringLiteral("Journey: answer us all");
inline const QString kReplyAllCc = QStringLiteral("carol@example.org");
// A conversation of many messages (kLongTalkCount, the newest first in the Inbox).
inline const QString kLongTalkSubject = QStringLiteral("Journey: the long talk");
inline constexpr int kLongTalkCount = 14;
inline const QString kImagePath = QStringLiteral("/img/120x40/3366cc.png");

class Program {
 public:
  static Program& get();

  // Why the program could not be brought up; empty when it runs.
  QString missing;

  AppDelegate& delegate() const { return *delegate_; }
  std::shared_ptr<AppLogic> logic() const;
  MainWindow* window() const;
  MessagesTableView* table() const;
  MessageListController& list() const;
  testing::CountingHttpServer& images() { return images_; }
  // The requests the Gravatar stand-in answered ("<host> <path>" each), oldest first.
  QStringList gravatarRequests() const;
  // A session of the journeys' own to the demo IMAP server, for what the server holds.
  std::unique_ptr<MCOIMAPSession> server() const;
  QString messageIdOf(const QString& subject) const { return messageIds_.value(subject); }
  // A value of the demo servers' description (their ports, users, passwords).
  QString serverValue(const QString& name) const { return servers_.value(name); }
  // The demo's POP3 account, registered and started as a demo run does (once; later calls give
  // the one there); null when it could not be.
  std::shared_ptr<AccountModel> addPopAccount() const;
  // The demo's Exchange account on the servers' EWS stand-in, the same way.
  std::shared_ptr<AccountModel> addExchangeAccount() const;
  // The folder where the demo SMTP server records what it accepted.
  QString smtpSpool() const { return servers_.value(QStringLiteral("SKYLARK_TEST_SERVERS_DIR")) + QStringLiteral("/smtp/spool"); }

  // Pumps the program's main queue until `done`, at most `seconds`.
  bool pump(const std::function<bool()>& done, int seconds = 30) const;
  // Lets queued work run once, without waiting for anything.
  void settle() const;
  // The display of the program's hot keys; "" when Xvfb could not start.
  QString hotKeyDisplay() const { return hotKeyDisplay_ ? hotKeyDisplay_->name() : QString(); }

  // No row of the list moves: every animation ended and no departing row is drawn.
  bool rowsSettled() const;
  // The list's row showing the subject; -1 when none does.
  qint64 rowOf(const QString& subject) const;
  // The row's cell, made and on screen.
  MessageCellView* cell(qint64 row) const;
  // A press and release of the left button on the middle of the row.
  void clickRow(qint64 row) const;
  // A click on the row showing the subject, as a user aims at it: a list that moved its rows
  // between the look and the click (new mail, a sync) is looked at again and the row clicked
  // again, after the double-click interval. True when that message is the one chosen.
  bool clickSubject(const QString& subject) const;
  // A key press and release where the keyboard is (the active window's focus).
  void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) const;
  void type(const QString& text, QWidget* into) const;
  // The main window in front with the keyboard in the message list.
  void focusList() const;
  // A main-menu item by its name, validated as the menu opening does.
  KMenuItem* menuItem(const QString& name) const;

  // What the main window shows now, saved under the test output folder as well.
  QImage shot(const QString& name) const;
  // The same of any window.
  QImage shotOf(QWidget* window, const QString& name) const;

  void start();
  void stop();

 private:
  using DemoRegistration = Registration (*)(AccountsController&, const AccountRegistration::Starter&);
  std::shared_ptr<AccountModel> addDemoAccount(DemoRegistration registration) const;
  QTemporaryDir home_;
  // The X server the program grabs its hot keys on (the windows stay offscreen).
  std::unique_ptr<testing::OwnXDisplay> hotKeyDisplay_;
  // The bus the program's scripting interface is reached on: the run's own, as the suites running
  // beside the journeys launch programs that ask for the same name on the session bus.
  std::unique_ptr<testing::PrivateBus> scriptingBus_;
  QString fullDescription_;
  QHash<QString, QString> servers_;
  QHash<QString, QString> messageIds_;
  std::unique_ptr<AppDelegate> delegate_;
  testing::CountingHttpServer images_;
  // The stand-in the program's web pictures ask in place of Gravatar: every address has a picture.
  QTemporaryDir gravatarDir_;
  std::unique_ptr<QProcess> gravatar_;
};

}  // namespace journeys
}  // namespace skylark
