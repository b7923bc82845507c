// The parts of the program that the accounts' back ends talk to but that are not built yet, as
// named null objects: the composition root makes one of each, so a reader (and the wiring test)
// sees at one glance what is connected and what is not. Each says what it stands in for; the
// controller that replaces one implements the same small interface.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

#include "accounts/NewMailNotifier.h"
#include "accounts/OpModel.h"
#include "accounts/SpamFiltering.h"
#include "core/LogSink.h"
#include "core/Logic.h"
#include "model/LightModel.h"

namespace skylark {

class ScriptedHandover;

// A stand-in for a part not built yet.
class Unbuilt {
 public:
  virtual ~Unbuilt() = default;
  // What the stand-in stands for ("rules", "operation history", ...).
  virtual QString unbuiltName() const = 0;
};

// ---- The interfaces the later parts implement ----

// The message list and the reading pane, as the back ends and the body prefetch see them. The
// list controller will own this.
class MessageListPart {
 public:
  virtual ~MessageListPart() = default;
  virtual void AddLayoutMessages(const FolderPtr& folder, const QList<LightModelPtr>& records) = 0;
  virtual void RemoveLayoutMessages(const FolderPtr& folder, const QList<LightModelPtr>& records) = 0;
  // The folder the user is looking at for the record's account, or none.
  virtual FolderPtr GetRealSelectedFolderForMessage(const LightModelPtr& record) = 0;
  virtual bool listReady() const = 0;
  virtual QList<LightModelPtr> keyWindowConversation() const = 0;
  virtual QList<LightModelPtr> selectedMessages() const = 0;
  virtual QList<LightModelPtr> readingPaneConversation() const = 0;
  virtual QList<LightModelPtr> visibleRowMessages() const = 0;
};

// The rules over new and sent mail, and a rule's hand-over of a message to another account.
class RulesPart {
 public:
  virtual ~RulesPart() = default;
  // The records with their details, before the store unloads them (see ImapSyncNeighbours).
  virtual void PrepareRules(const QList<LightModelPtr>& /*records*/, bool /*inbound*/, const FolderPtr& /*folder*/) {}
  // A folder's check begins and ends (see ImapSyncNeighbours).
  virtual void RulesCheckBegins(const FolderPtr& /*folder*/) {}
  virtual void RulesCheckEnds(const FolderPtr& /*folder*/) {}
  // The messages the rules acted on.
  virtual QList<LightModelPtr> InOutboundRules(const QList<LightModelPtr>& records, bool inbound, const FolderPtr& folder) = 0;
  // `meanwhile` runs exactly once (see RuleTransfer).
  virtual bool TransfersRuleToOther(const QByteArray& data, const OpModelPtr& op, const ActionPrepareModel& prepared,
                                    const std::function<void()>& meanwhile) = 0;
};

// The operation history (every change undoable) and the operations made from the sync's findings.
class OperationHistoryPart {
 public:
  virtual ~OperationHistoryPart() = default;
  virtual void UpdateOpStatus(const OpModelPtr& op, qint64 status) = 0;
  virtual void UpdatePartiaCount(const OpModelPtr& op, qint64 count) = 0;
  // The record as it stands written now, and waited for (before a server step that may not repeat).
  virtual void SaveProgressNow(const OpModelPtr& /*op*/) {}
  virtual void Revert(const OpModelPtr& op) = 0;
  // The folder's UIDVALIDITY changed: operations pending on its old uids fail.
  virtual void UidValidityChanged(const FolderPtr& folder) = 0;
  // The read mark of new mail in Sent, as a recorded operation.
  virtual void MarkMessages(const QList<LightModelPtr>& records, qint64 markCode, const FolderPtr& folder) = 0;
  // A mark's folder effect (a star copies to Starred, spam moves to Spam).
  virtual void SpecialMarkMessages(const QList<LightModelPtr>& records, qint64 mark, bool thread) = 0;
  // A sync took the messages out (they went elsewhere): undo entries acting only on them go.
  virtual void MessagesRemovedElsewhere(const QList<LightModelPtr>& /*records*/) {}
};

// The senders' pictures the prefetch looks up.
class SenderPicturesPart {
 public:
  virtual ~SenderPicturesPart() = default;
  // Whether a look-up was started for a sender whose picture was not known.
  virtual bool searchIcon(const LightModelPtr& message) = 0;
};

// The queue of outgoing mail, as Trash in the Sending folder reaches it.
class SendingQueuePart {
 public:
  virtual ~SendingQueuePart() = default;
  // Each message's sending cancelled and, unless it is being sent right now, taken off the queue.
  // An error says which messages stay, and why, for the user.
  virtual Error EmptySend(const QList<LightModelPtr>& messages) = 0;
};

// The channel scripts reach the program through: a script's message object and its compose and
// send commands, each handed to the hand-over.
class ScriptingHostPart {
 public:
  virtual ~ScriptingHostPart() = default;
  // Starts taking the scripts' commands; an error says why scripts cannot reach the program.
  virtual Error listen(std::shared_ptr<ScriptedHandover> handover) = 0;
};

// ---- The stand-ins ----

// Where no queue of outgoing mail is there to reach (the outbox not open, or not made): stops
// nothing and answers so, for the user; no message is moved to Trash either.
class NoSendingQueue final : public SendingQueuePart, public Unbuilt {
 public:
  QString unbuiltName() const override { return QStringLiteral("sending queue"); }
  Error EmptySend(const QList<LightModelPtr>& messages) override {
    if (messages.isEmpty()) return {};
    return Error(kSkylarkErrorDomain, 1,
                 messages.size() == 1 ? QStringLiteral("The message stays in Sending: there is no outbox to take it out of")
                                      : QStringLiteral("The %1 messages stay in Sending: there is no outbox to take them out of")
                                            .arg(messages.size()));
  }
};

// No channel for scripts yet: the hand-over is built and tested, but nothing outside reaches it.
class NoScriptingHost final : public ScriptingHostPart, public Unbuilt {
 public:
  QString unbuiltName() const override { return QStringLiteral("scripting host"); }
  Error listen(std::shared_ptr<ScriptedHandover>) override {
    return Error(kSkylarkErrorDomain, 1, QStringLiteral("Scripts cannot compose or send messages here: no scripting channel is built"));
  }
};

class NoMessageList final : public MessageListPart, public Unbuilt {
 public:
  QString unbuiltName() const override { return QStringLiteral("message list"); }
  void AddLayoutMessages(const FolderPtr&, const QList<LightModelPtr>&) override {}
  void RemoveLayoutMessages(const FolderPtr&, const QList<LightModelPtr>&) override {}
  FolderPtr GetRealSelectedFolderForMessage(const LightModelPtr&) override { return nullptr; }
  bool listReady() const override { return false; }
  QList<LightModelPtr> keyWindowConversation() const override { return {}; }
  QList<LightModelPtr> selectedMessages() const override { return {}; }
  QList<LightModelPtr> readingPaneConversation() const override { return {}; }
  QList<LightModelPtr> visibleRowMessages() const override { return {}; }
};

class NoRules final : public RulesPart, public Unbuilt {
 public:
  QString unbuiltName() const override { return QStringLiteral("rules"); }
  QList<LightModelPtr> InOutboundRules(const QList<LightModelPtr>&, bool, const FolderPtr&) override { return {}; }
  bool TransfersRuleToOther(const QByteArray&, const OpModelPtr&, const ActionPrepareModel&,
                            const std::function<void()>& meanwhile) override {
    if (meanwhile) meanwhile();
    return false;
  }
};

// Writes the operation's own fields, records nothing, reverts nothing.
class NoOperationHistory final : public OperationHistoryPart, public Unbuilt {
 public:
  QString unbuiltName() const override { return QStringLiteral("operation history"); }
  void UpdateOpStatus(const OpModelPtr& op, qint64 status) override { op->setStatus(status); }
  void UpdatePartiaCount(const OpModelPtr& op, qint64 count) override { op->setPartialCount(count); }
  void Revert(const OpModelPtr&) override {}
  void UidValidityChanged(const FolderPtr&) override {}
  void MarkMessages(const QList<LightModelPtr>&, qint64, const FolderPtr&) override {}
  void SpecialMarkMessages(const QList<LightModelPtr>&, qint64, bool) override {}
};

class NoSenderPictures final : public SenderPicturesPart, public Unbuilt {
 public:
  QString unbuiltName() const override { return QStringLiteral("sender pictures"); }
  bool searchIcon(const LightModelPtr&) override { return false; }
};

// The bridge to an outside spam filter: off, scoring nothing.
class NoSpamFilterBridge final : public SpamFilter, public Unbuilt {
 public:
  QString unbuiltName() const override { return QStringLiteral("spam filter"); }
  bool enabled() const override { return false; }
  void setEnabled(bool) override {}
  void ActivateSpamSieve() override {}
  void DeActivateSpamSieve() override {}
};

// The move of judged spam, which is an operation of the history: refused.
class NoSpamMover final : public SpamMover, public Unbuilt {
 public:
  QString unbuiltName() const override { return QStringLiteral("spam mover"); }
  Error MoveMessages(const std::shared_ptr<AccountModel>& account, const QList<LightModelPtr>& messages,
                     const FolderPtr& folder) override {
    return SpamMover::MoveMessages(account, messages, folder);
  }
};

// The plug-ins' notify hook, the menu-bar item and the avatars of notifications.
class NoNewMailHooks final : public NewMailHooks, public Unbuilt {
 public:
  QString unbuiltName() const override { return QStringLiteral("new-mail hooks"); }
};

}  // namespace skylark
