// What the IMAP sync needs of its account and of the neighbours not built yet (message list,
// operations, rules, spam filter, notifications, body prefetch): small interfaces, each with a
// do-nothing default, so the sync runs headless and tests record what it asked for.
#pragma once

#include <QList>
#include <QString>

#include <memory>

#include "backends/imap/OlderFetchFloors.h"
#include "model/LightModel.h"
#include "platform/foundation/Error.h"
#include "store/FolderRows.h"
#include "store/MessageStore.h"

namespace skylark {

class MCOIMAPSession;

// The account as the sync sees it. The account object implements it over its own state.
class ImapSyncAccount {
 public:
  virtual ~ImapSyncAccount() = default;

  // The account the records and folders belong to, and its store.
  virtual AccountPtr modelAccount() = 0;
  virtual MessageStore& messages() = 0;
  // The folders the passes go through, in the account's order (no Gmail root, disabled,
  // virtual or hidden folders).
  virtual QList<FolderPtr> Folders() = 0;
  FolderRows& folderRows() { return messages().store().folders(); }
  // Shared by the account's folder checks and its older-mail fetch.
  OlderFetchFloors& olderFetchFloors() { return floors_; }

  // May talk to the server now (enabled, not in error, online, awake, not quitting).
  virtual bool GoOn() const { return true; }
  // The first synchronisation of a new account: the first messages go in without the new-mail steps.
  virtual bool firstRound() const { return false; }
  // How far back older mail goes: 100 all mail, else the oldest date in seconds since 1970.
  virtual qint64 fetchChoose() const { return 100; }
  virtual double fetchTime() const { return 0; }
  virtual bool PrefUseSenderdate() const { return false; }
  virtual bool PrefUseAutoreadSent() const { return true; }
  // Messages per older-mail bunch by the fetch-resources setting (40, or 100 with more resources).
  virtual qint64 PrefFetchBunchForResources() const { return 40; }
  virtual bool PrefNotifications() const { return true; }
  virtual bool notify() const { return true; }
  // Every attachment is written as soon as a body arrives (else only inline parts).
  virtual bool downloadAttachments() const { return false; }
  // The user's read or star change of the record, not yet on the server.
  virtual bool isUnreadingByUser(qint64 /*rowid*/) const { return false; }
  virtual bool isStarringByUser(qint64 /*rowid*/) const { return false; }
  // The account's error count; the cause is what the account shows while in error.
  virtual void addInError(const Error& /*cause*/) {}
  virtual void resetInError() {}
  // In error at once, with this cause: what no later try of the same check mends by itself.
  virtual void directlyInError(const Error& /*cause*/) {}
  // The read state the folder check took from the server (codes 2 read, 1 unread), carried to
  // the records' other server folders on the session the check runs on, before it goes on. A
  // failed store is left as that connection's last error, so its pool operation runs again.
  virtual void MarkMessagesSpecific(const QList<LightModelPtr>& /*records*/, qint64 /*markCode*/,
                                    MCOIMAPSession& /*session*/) {}
  // The folder has older mail to fetch again (its first rows came in a check, or the server
  // holds mail below what the fetch read): the account's older-mail fetch runs, even when it
  // had ended.
  virtual void FolderNeedsFetch(const FolderPtr& /*folder*/) {}

 private:
  OlderFetchFloors floors_;
};

// The neighbours that react to what the sync found. Every call defaults to nothing.
class ImapSyncNeighbours {
 public:
  virtual ~ImapSyncNeighbours() = default;

  // Message list: rows to drop (vanished mail), rows to add (new mail of the selected folder),
  // rows to draw again (changed flags).
  virtual void RemoveLayoutMessages(const FolderPtr& /*folder*/, const QList<LightModelPtr>& /*records*/) {}
  virtual void AddLayoutMessages(const FolderPtr& /*folder*/, const QList<LightModelPtr>& /*records*/) {}
  virtual void ReloadMessages(const QList<LightModelPtr>& /*records*/) {}
  // Operations: the read mark of new mail in Sent.
  virtual void MarkMessages(const QList<LightModelPtr>& /*records*/, qint64 /*markCode*/, const FolderPtr& /*folder*/) {}
  // Spam filter: whether new mail of the folder is to be judged (the preference on, a filter and
  // a Spam folder there); the new INBOX messages it moved away, judged from the texts the body
  // fetch read (texts[i] is records[i]'s), in one call for the batch.
  virtual bool JudgesSpam(const FolderPtr& /*folder*/) { return false; }
  virtual QList<LightModelPtr> FilterSpam(const QList<LightModelPtr>& /*records*/, const QList<QByteArray>& /*texts*/) {
    return {};
  }
  // A batch's records with their details, just before the store takes them (and unloads the
  // details): the rules read what they test now, so testing after the store costs no reads.
  virtual void PrepareRules(const QList<LightModelPtr>& /*records*/, bool /*inbound*/, const FolderPtr& /*folder*/) {}
  // Rules over new mail (inbound) and the account's own sent mail; the messages they acted on.
  virtual QList<LightModelPtr> InOutboundRules(const QList<LightModelPtr>& /*records*/, bool /*inbound*/,
                                               const FolderPtr& /*folder*/) {
    return {};
  }
  // A check of the folder begins and ends (every check that began ends, whatever its outcome):
  // what the rules do to the check's new mail on the server may wait for its end, so that a
  // check's moves of one rule reach the server together.
  virtual void RulesCheckBegins(const FolderPtr& /*folder*/) {}
  virtual void RulesCheckEnds(const FolderPtr& /*folder*/) {}
  // The new-mail alert for one message.
  virtual void Notify(const LightModelPtr& /*record*/) {}
  // Bodies to fetch after the check, outside the batch (the prefetch queue, below the sync).
  virtual void PrefetchBodies(const FolderPtr& /*folder*/, const QList<LightModelPtr>& /*records*/) {}
  // Bodies the sync stored ("reloadBodyMessage"): the rows show their previews.
  virtual void ReloadMessagesBody(const QList<LightModelPtr>& /*records*/) {}
  // "folderCountChanged".
  virtual void FolderCountChanged() {}
  // The folder's UIDVALIDITY changed: operations pending on its old uids fail.
  virtual void UidValidityChanged(const FolderPtr& /*folder*/) {}
};

}  // namespace skylark
