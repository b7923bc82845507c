// The compose companion's form: From (the enabled accounts that can send, each followed by its
// aliases; an alias sends as itself), To with recipient tokens and suggestions, Subject, a plain
// body and the strip of attached files. Everything handed over (files, text) is in before the
// form is shown. Send (Ctrl+Return, Ctrl+Shift+D) turns the typed text into tokens, needs a sender
// and a recipient, and hands the program a "send" command; the form closes only when the program
// answers "ok", else it stays with the reason. Cancel and Escape close it without sending and
// remove the request folder.
#pragma once

#include <QLabel>
#include <QList>
#include <QPlainTextEdit>
#include <QWidget>

#include <functional>
#include <memory>

#include "ComposeRecipients.h"
#include "platform/foundation/Error.h"
#include "platform/ui/KTokenField.h"
#include "shared/extension_data/ExtensionRecords.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace skylark {

class ComposeForm : public QWidget {
  Q_OBJECT
 public:
  struct Sender {
    QString from, account;
  };
  // What the form starts with.
  struct Setup {
    QList<ExtensionAccount> accounts;
    ExtensionReaders::AddressBook book;  // or later, through loadAddressBook
    QString requestFolder;     // the copies' folder; removed on Cancel
    QStringList attachments;   // the copies, in order
    QString body;              // text handed over on standard input
    QStringList problems;      // what could not be taken, one line each
  };
  struct Ports {
    // Sends a command URL and waits for the program's verdict; called on a worker.
    std::function<Error(const QString& url)> send;
  };

  ComposeForm(Setup setup, Ports ports, QWidget* parent = nullptr);
  ~ComposeForm() override;

  // Reads the address book on a worker and takes it for the suggestions and known addresses once
  // read; the form is usable meanwhile.
  void loadAddressBook(std::function<ExtensionReaders::AddressBook()> read);
  bool addressBookLoaded() const { return bookLoaded_; }

  // The senders the From list offers for an account list, in its order.
  static QList<Sender> senders(const QList<ExtensionAccount>& accounts);

  QComboBox* from() const { return from_; }
  KTokenField* to() const { return to_; }
  QLineEdit* subject() const { return subject_; }
  QPlainTextEdit* body() const { return body_; }
  QListWidget* suggestionList() const { return list_; }
  QListWidget* strip() const { return strip_; }
  QPushButton* sendButton() const { return sendButton_; }
  QPushButton* cancelButton() const { return cancelButton_; }
  QLabel* status() const { return status_; }
  bool sending() const { return sending_; }
  // The recipients the To field holds now.
  QList<ComposeRecipient> recipients() const;

  // The record Send hands over.
  ExtensionMessage message() const;
  void send();
  void cancel();

 signals:
  // The form is done: sent (the program said "ok"), or cancelled.
  void finished(bool sent);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void updateSendable();
  void showSuggestions(const QString& text);
  void hideSuggestions();
  bool completionKey(int key, bool test);
  bool takeSuggestion();
  void placeSuggestions();
  KToken tokenOf(const ComposeRecipient& recipient) const;
  void sendNow();
  void finishSend(const Error& verdict);

  Setup setup_;
  Ports ports_;
  std::shared_ptr<const ComposeRecipients> recipients_;
  bool bookLoaded_ = false;
  QList<Sender> senders_;
  QList<ExtensionSuggestions::Suggestion> shown_;
  QComboBox* from_;
  KTokenField* to_;
  QLineEdit* subject_;
  QPlainTextEdit* body_;
  QListWidget* strip_;
  QListWidget* list_;
  QPushButton* sendButton_;
  QPushButton* cancelButton_;
  QLabel* status_;
  bool sending_ = false;
  bool done_ = false;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace skylark
