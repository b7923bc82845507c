// What the body, attachment and Sent/Drafts tests share: hooks that record what they were told,
// a rich test message (HTML with an inline image, an attachment and a calendar part), and
// records taken from the server by a folder check.
#pragma once

#include <QDir>
#include <QFileInfo>

#include "ImapBackendFixture.h"
#include "backends/imap/ImapAttachments.h"
#include "backends/imap/ImapBodyFetch.h"
#include "backends/imap/ImapContentHooks.h"
#include "backends/imap/ImapFolderCheck.h"
#include "backends/imap/ImapSentDrafts.h"

namespace skylark::testing {

class RecordingContentHooks : public ImapContentHooks {
 public:
  bool download = false;
  std::function<void(const LightModelPtr&)> duringFetch;  // runs while a body fetch holds its mark
  QList<LightModelPtr> bodies, attachmentLists;

  bool downloadAttachments() const override { return download; }
  void UpdateCrypto(const LightModelPtr& m, const MCOMessageParser&) override {
    if (duringFetch) duringFetch(m);
  }
  void ReloadMessagesBody(const QList<LightModelPtr>& m) override { bodies += m; }
  void ReloadMessagesAttachment(const QList<LightModelPtr>& m) override { attachmentLists += m; }
};

// An HTML message whose image is referenced by cid:, with a PDF attachment and a calendar part.
inline QByteArray richMessage(const QString& subject, const QByteArray& messageId, const QByteArray& cid = "img1@x",
                              const QByteArray& fileName = "a.pdf") {
  return "From: Sender <sender@example.org>\r\nTo: Someone <someone@example.org>\r\n"
         "Date: Mon, 3 Jun 2024 10:00:00 +0200\r\nSubject: " + subject.toUtf8() +
         "\r\nMessage-ID: <" + messageId + ">\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n"
         "--outer\r\nContent-Type: multipart/related; boundary=\"rel\"\r\n\r\n"
         "--rel\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
         "<html><body><p>Hello rich world</p><img src=\"cid:" + cid + "\"></body></html>\r\n"
         "--rel\r\nContent-Type: image/png\r\nContent-ID: <" + cid + ">\r\nContent-Transfer-Encoding: base64\r\n\r\n"
         "iVBORw0KGgo=\r\n--rel--\r\n"
         "--outer\r\nContent-Type: application/pdf; name=\"" + fileName + "\"\r\n"
         "Content-Disposition: attachment; filename=\"" + fileName + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
         "JVBERi0xLjQK\r\n"
         "--outer\r\nContent-Type: text/calendar; method=REQUEST\r\n\r\nBEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"
         "--outer--\r\n";
}

// The outbox store for one local message, in memory.
class MemoryOutbox : public ImapOutbox {
 public:
  ImapLocalCopies state;
  QStringList events;
  ImapLocalCopies copies(const LightModelPtr&) override { return state; }
  QByteArray DataForLm(const LightModelPtr& local, const AccountNameMail* identity) override {
    events << (identity ? QStringLiteral("build sent") : QStringLiteral("build draft"));
    return "From: Me <me@example.com>\r\nTo: You <you@example.org>\r\nDate: Mon, 3 Jun 2024 10:00:00 +0200\r\n"
           "Subject: " + local->subjectString().toUtf8() + "\r\nMessage-ID: <" + local->messageId().toUtf8() +
           ">\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nDraft text.\r\n";
  }
  bool UpdateLocalMessageIdDb(const LightModelPtr&, const QString&) override { return true; }
  bool UpdateLocalDraftCopy(const LightModelPtr&, const QString& id, qint64 uid) override {
    state.draftMessageId = id, state.uidDraft = uid;
    return true;
  }
  bool UpdateLocalDraftPending(const LightModelPtr&, const QString& id) override {
    state.pendingDraftMessageId = id;
    return true;
  }
  bool UpdateLocalAppendedDraftDb(const LightModelPtr&, qint64 n) override {
    state.appendedDraft = n;
    return true;
  }
  bool UpdateLocalSentCopyStarted(const LightModelPtr&, const QString& id) override {
    events << QStringLiteral("sent copy started");
    state.sentCopyMessageId = id;
    return true;
  }
  bool UpdateLocalAppendedPostSendDb(const LightModelPtr&, qint64 uid, qint64 n) override {
    state.uidPostSend = uid, state.appendedPostSend = n;
    return true;
  }
};

class RecordingSendNeighbours : public ImapSendNeighbours {
 public:
  int removed = 0;
  void RemoveLayoutMessages(const QList<LightModelPtr>& m) override { removed += int(m.size()); }
};

class ImapContentTest : public ImapBackendTest {
 public:
  RecordingContentHooks hooks;
  ImapFolderCheck check{sync, neighbours};
  ImapAttachments attachments{sync, hooks};
  ImapBodyFetch body{sync, hooks, attachments};

  QString attachDir() const { return sync.store->setup().attachDir; }
  // A folder of this test's own on the server, made empty, and its stored row. Tests that share
  // a test user never touch each other's folders, so they may run at the same time.
  FolderPtr serverFolder(MCOIMAPSession& admin, const QString& name, qint64 code = 0) {
    (void)admin.deleteFolder(name);  // absent the first time; only that it starts empty matters
    EXPECT_TRUE(admin.createFolder(name).ok()) << name.toStdString();
    return folder(name, code);
  }

  // Appends the messages to the folder and checks it, so the store holds their records.
  QList<LightModelPtr> stored(MCOIMAPSession& admin, MCOIMAPSession& session, const FolderPtr& f,
                              const QList<QByteArray>& messages) {
    QList<uint32_t> uids;
    for (const QByteArray& m : messages) {
      uint32_t uid = 0;
      EXPECT_TRUE(admin.appendMessage(f->name(), m, 0, &uid).ok());
      uids << uid;
    }
    const Result r = check.CheckFolderNgx(session, f, kCheckNormal);
    EXPECT_FALSE(r.hasError());
    QList<LightModelPtr> out;
    for (uint32_t uid : uids) out << f->MessageForUid(uid);
    return out;
  }
};

}  // namespace skylark::testing
