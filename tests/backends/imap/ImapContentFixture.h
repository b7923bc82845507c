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

class ImapContentTest : public ImapBackendTest {
 public:
  RecordingContentHooks hooks;
  ImapFolderCheck check{sync, neighbours};
  ImapAttachments attachments{sync, hooks};
  ImapBodyFetch body{sync, hooks, attachments};
  FolderPtr inbox;

  void SetUp() override {
    ImapBackendTest::SetUp();
    inbox = folder(QStringLiteral("INBOX"), kFolderInbox);
  }
  QString attachDir() const { return sync.store->setup().attachDir; }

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
