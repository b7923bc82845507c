// A POP3 session over libetpan: settings that only store, and synchronous operations that
// connect and log in by themselves. Used by one thread at a time.
#pragma once

#include "platform/mail/MailSessionSettings.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

#include "platform/foundation/Error.h"
#include "platform/mail/ConnectionLogger.h"
#include "platform/mail/MCOMessageHeader.h"

struct mailpop3;

namespace skylark {

class MailStream;

// One message of the maildrop as this session lists it. The index is valid only within the
// session that listed it: after a disconnect the server numbers its messages anew.
struct POPMessageInfo {
  unsigned index = 0;  // from 1
  QString uid;         // the UIDL text
  unsigned size = 0;   // bytes
};

class POPSession : public MailSessionSettings {
 public:
  POPSession();
  ~POPSession();  // ends the session with QUIT, so marked deletions become final
  POPSession(const POPSession&) = delete;
  POPSession& operator=(const POPSession&) = delete;

  void setConnectionLogger(ConnectionLogger logger);

  Error checkAccount();
  Error fetchMessages(QList<POPMessageInfo>* messages);
  // TOP n 0: the header only, as raw bytes and, when asked, read into a header record.
  Error fetchHeader(unsigned index, QByteArray* rawHeader, std::shared_ptr<MCOMessageHeader>* header = nullptr);
  Error fetchMessage(unsigned index, QByteArray* data);
  // Marks for deletion; final only when the session ends with QUIT (disconnect). A refused DELE
  // keeps the session and the marks made before it.
  Error deleteMessage(unsigned index);
  // Ends the session with QUIT, so marked deletions become final; an error when the server did
  // not confirm that (its -ERR, or no answer): the deletions of this session then did not happen.
  Error quit();
  void disconnect();  // quit(), its answer not wanted
  // Ends the session without QUIT, so the server makes none of this session's deletions final.
  void abandon();
  bool isDisconnected() const;
  // Counts the links this session opened: message numbers hold only while it stays the same.
  quint64 connectionNumber() const { return connectionNumber_; }

 private:
  Error connectIfNeeded();
  Error ensureListed();
  Error login();
  Error failed(int fallbackCode, int etpanCode);
  void drop();

  std::shared_ptr<MailStream> link_;
  mailpop3* pop3_ = nullptr;
  quint64 connectionNumber_ = 0;
};

}  // namespace skylark
