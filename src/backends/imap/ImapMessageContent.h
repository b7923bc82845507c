// The IMAP account's message contents and outgoing copies as operations of its connection pool:
// body fetches for the prefetch, raw source, imports, attachment downloads, the Sent copy after
// a send, draft saves and deletions. What runs inside another pool operation (the download-body
// command) calls body() with that operation's session.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "accounts/AccountModel.h"
#include "backends/imap/ImapAttachments.h"
#include "backends/imap/ImapBodyFetch.h"
#include "backends/imap/ImapSentDrafts.h"

namespace skylark {

// The composer's and operation history's share of a finished send. Every call defaults to nothing.
class ImapSendMarks {
 public:
  virtual ~ImapSendMarks() = default;
  // The recipients (To, then Cc) go to the address store.
  virtual void ImportAddresses(const LightModelPtr& /*local*/) {}
  virtual void MarkAsReadMessagesOneWay(const QList<LightModelPtr>& /*messages*/) {}
  virtual void MarkMessagesProxy(const QList<LightModelPtr>& /*messages*/, qint64 /*markCode*/) {}
};

class ImapMessageContent {
 public:
  // `account` owns the pool; `sync` is the account's view for the fetches (GoOn, the store) and
  // `check` the folder check the refreshes run. The ports must outlive this object.
  ImapMessageContent(const AccountModelPtr& account, ImapSyncAccount& sync, ImapFolderCheck& check,
                     ImapContentHooks& hooks, ImapOutbox& outbox, ImapSendNeighbours& sendNeighbours,
                     ImapSendMarks& marks);

  ImapBodyFetch& body() { return body_; }
  ImapAttachments& attachments() { return attachments_; }
  ImapSentDrafts& sentDrafts() { return sentDrafts_; }

  // "FETCH_BODY", blocking: nothing for a local record, a placeholder or a stored body. The
  // final error, or none.
  Error FetchBodyWithAcc(const LightModelPtr& lm);
  // "FETCH_RFC": the raw source, locally known or fetched (and kept); none with the error.
  std::optional<QByteArray> FetchRfc(const LightModelPtr& lm, Error* error = nullptr);
  // Always from the server, not kept.
  std::optional<QByteArray> FetchRfcData(const LightModelPtr& lm, Error* error = nullptr);
  // One upload into the folder, never repeated by the pool.
  bool ImportData(const QByteArray& data, const FolderPtr& folder, Error* error = nullptr);
  // "FETCH_ATTACH": every attachment of the message; refused while one is queued or running for
  // it. With `synch` the caller waits; `completion` (optional) gets the final error.
  void FetchAttachmentImap(const LightModelPtr& lm, bool synch, std::function<void(const Error&)> completion = {});
  // "POST_SEND", blocking: true when the copy is in Sent or none was wanted. Composer type 0 or
  // more marks the message answered (1, 7), read (1, 2, 7) or forwarded (3) first.
  bool PostSend(const AccountNameMail& identity, const LightModelPtr& local, const LightModelPtr& replied, qint64 type,
                Error* error = nullptr);
  // "MESSAGE_DRAFT" on the events connection, returning at once; `completion` once per save
  // with whether the new copy is on the server.
  void Draft(const LightModelPtr& local, std::function<void(bool)> completion = {});
  void DeleteDraft(const LightModelPtr& local, std::function<void(bool)> completion = {});

 private:
  enum class Lane { Pool, Events };
  using Work = std::function<std::optional<Error>(MCOIMAPSession&)>;
  // One pool operation; `completion` runs once, after the last run, with its final error.
  Error run(qint64 type, int priority, Lane lane, bool blocking, Work work,
            std::function<void(const Error&)> completion = {});

  std::optional<QByteArray> rawSource(const LightModelPtr& lm, Error* error,
                                      const std::function<std::optional<QByteArray>(MCOIMAPSession&, Error*)>& fetch);

  std::weak_ptr<AccountModel> account_;
  ImapSyncAccount& sync_;
  ImapSendMarks& marks_;
  ImapAttachments attachments_;
  ImapBodyFetch body_;
  ImapSentDrafts sentDrafts_;
};

}  // namespace skylark
