// The connect skeleton the libetpan line sessions share (POP and SMTP): open our link, make the
// libetpan session, give it our logger, connect and read the greeting within the read budget; a
// refused greeting frees the session and answers why. Protocol supplies the libetpan calls:
//   using Handle; static Handle* create(); static void setLogger(Handle*, MailStream*);
//   static int connect(Handle*, mailstream*); static constexpr int kConnected;
//   static Error refusal(Handle*, MailStream&);  // why the greeting failed
//   static void drop(Handle*, MailStream&);      // closes without a goodbye and frees
#pragma once

#include "platform/foundation/Error.h"
#include "platform/mail/MailError.h"
#include "platform/mail/MailStream.h"

namespace skylark {

template <typename Protocol>
Error connectMailSession(MailStream& link, const MailEndpoint& endpoint, typename Protocol::Handle** out) {
  *out = nullptr;
  link.beginCommand();
  mailstream* stream = nullptr;
  if (Error e = link.open(endpoint, &stream)) return e;
  typename Protocol::Handle* handle = Protocol::create();
  if (!handle) {
    mailstream_close(stream);
    return makeMailError(MailErrorConnection, QStringLiteral("Out of memory."));
  }
  Protocol::setLogger(handle, &link);
  // The session owns the stream from here, even when the greeting fails.
  if (Protocol::connect(handle, stream) != Protocol::kConnected) {
    Error why = Protocol::refusal(handle, link);
    Protocol::drop(handle, link);
    return why;
  }
  *out = handle;
  return Error::none();
}

}  // namespace skylark
