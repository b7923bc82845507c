// The inline quick reply without its widgets: one session per message (kept while the
// conversation is shown, so a reply hidden and shown again gets its text back), its local draft,
// what Send does and when it may, and the addressing of the reply.
//
// Drafts: the typed text is kept as one local draft per message, a file in the drafts folder
// written on the drafts queue once the typing pauses for kDraftQuiet, and during long typing at
// least every kDraftInterval; written at once when the reply is hidden, and removed when it is
// sent, discarded or hidden empty. A failed write is shown in
// the view. Sending goes through the QuickReplySending port; while the program cannot send yet
// its null form answers so, and the view shows that answer: a reply is never dropped silently.
// Main thread, except the drafts queue's file work.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

#include "model/LightModel.h"
#include "platform/foundation/Error.h"
#include "ui/reader/ConversationCore.h"

namespace skylark {

class DispatchQueue;

// The local drafts of quick replies, one file per message under a folder of their own.
class QuickReplyDrafts {
 public:
  // `io` runs the file work; the answers come back on the main thread.
  QuickReplyDrafts(QString folder, std::shared_ptr<DispatchQueue> io);

  void load(const MessageKey& key, std::function<void(QString text)> done);
  void write(const MessageKey& key, const QString& text, std::function<void(Error)> done);
  void remove(const MessageKey& key, std::function<void(Error)> done = {});
  QString pathFor(const MessageKey& key) const;
  // Writes asked for so far (for the benchmark and tests).
  int writes() const { return writes_; }

 private:
  QString folder_;
  std::shared_ptr<DispatchQueue> io_;
  int writes_ = 0;
};

// The send of a quick reply: the reply's text as typed and as HTML, to the message, as a reply or
// a reply to all; `done` on the main thread with the outcome.
struct QuickReplyOutgoing {
  LightModelPtr message;
  qint64 type = 1;  // 1 reply, 2 reply all
  QString text;
  QString html;
};

class QuickReplySending {
 public:
  virtual ~QuickReplySending() = default;
  virtual void send(const QuickReplyOutgoing& reply, std::function<void(Error)> done) = 0;
};

// Until outgoing mail is built: every send answers that quick replies cannot be sent yet.
class NoQuickReplySending final : public QuickReplySending {
 public:
  static QString notYetText();
  void send(const QuickReplyOutgoing& reply, std::function<void(Error)> done) override;
};

class QuickReplySession {
 public:
  static constexpr std::chrono::milliseconds kDraftQuiet{1000};
  static constexpr std::chrono::milliseconds kDraftInterval{5000};
  using After = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

  struct Ports {
    QuickReplyDrafts* drafts = nullptr;
    QuickReplySending* sending = nullptr;
    After after;  // runs a block on the main thread after a delay
    // Send and Archive: archives the conversation, after the send succeeded.
    std::function<void(const LightModelPtr&)> archive;
    std::function<void()> changed;  // the view redraws its state
  };

  enum class State { Open, Hidden, Sending, Sent, Discarded };

  QuickReplySession(MessageKey key, LightModelPtr message, Ports ports);
  ~QuickReplySession();

  const MessageKey& key() const { return key_; }
  const LightModelPtr& message() const { return message_; }
  qint64 type() const { return type_; }
  void setType(qint64 type) { type_ = type; }
  State state() const { return state_; }
  const QString& text() const { return text_; }
  // The view showing the session redraws its state through this (replacing the ports' own).
  void setChanged(std::function<void()> changed) { ports_.changed = std::move(changed); }

  // Shows the reply: its text as left, or the stored draft when this session has none yet.
  void show(std::function<void(const QString& text)> restored);
  void textChanged(const QString& text);
  // Escape, Ctrl+E, or the conversation going: an empty reply's draft goes, a typed one is kept.
  void hide();
  void discard();
  // Send with an empty text is refused (the buttons are disabled then).
  bool canSend() const;
  bool send(bool archive, std::function<void(Error)> done = {});
  // The sent reply was taken back while it waited out its send delay: its text is the session's
  // again (stored as its draft) for the editor to show when it opens.
  void restore(const QString& text);
  void flush();

  // The buttons: "Send" or, offline, "Outbox" with Send and Archive disabled.
  void setOnline(bool online);
  bool online() const { return online_; }
  QString sendTitle() const;
  bool sendAndArchiveEnabled() const { return online_ && canSend(); }
  // What the view shows under the text: a failed draft write or send, or nothing.
  const QString& problem() const { return problem_; }

  // The text as the reply's HTML: escaped, a <br> per line break, in the account's font.
  static QString htmlForText(const QString& text, const QString& fontFamily = {}, double fontSize = 0);

 private:
  void scheduleWrite();
  void writeNow();
  void removeDraft();
  void notify();

  MessageKey key_;
  LightModelPtr message_;
  Ports ports_;
  qint64 type_ = 1;
  State state_ = State::Hidden;
  QString text_;
  bool typed_ = false;      // the user changed the text in this session
  bool dirty_ = false;      // changed since the last write
  bool waiting_ = false;    // the longest wait is running
  quint64 changes_ = 0;     // counts the changes, so a quiet wait knows whether typing went on
  bool online_ = true;
  QString problem_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The sessions of one conversation controller, by message.
class QuickReplyBook {
 public:
  explicit QuickReplyBook(QuickReplySession::Ports ports) : ports_(std::move(ports)) {}
  // The message's session, made on first use and kept.
  QuickReplySession& sessionFor(const MessageKey& key, const LightModelPtr& message);
  QuickReplySession* find(const MessageKey& key) const;
  void setOnline(bool online);
  QuickReplySession::Ports& ports() { return ports_; }

 private:
  QuickReplySession::Ports ports_;
  QHash<MessageKey, std::shared_ptr<QuickReplySession>> sessions_;
};

// The reply's addressing, from the message replied to.
struct QuickReplyAddresses {
  QStringList to, cc, bcc;
};
struct QuickReplyAddressing {
  QString sender;           // the message's From address
  QStringList replyTo, to, cc, bcc;
  bool inSentFolder = false;
  QStringList own;          // the identity's account and alias addresses
  QString automatic;        // the identity's automatic copy address, if any
  int automaticSel = 2;     // 0 Bcc, 1 Cc, anything else none

  // Reply (1) or reply all (2); each list holds an address once (compared lower-cased).
  QuickReplyAddresses recipients(qint64 type) const;
  // "Re: %1" unless the subject, lower-cased and trimmed, begins with "re:".
  static QString subject(const QString& subject);
};

}  // namespace skylark
