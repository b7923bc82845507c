// The protocol log of a mail session: every chunk read or written, handed to one callback.
#pragma once

#include <QByteArray>
#include <functional>

namespace skylark {

enum ConnectionLogType : int {
  ConnectionLogTypeReceived = 0,
  ConnectionLogTypeSent = 1,
  ConnectionLogTypeSentPrivate = 2,  // holds credentials: never print or store its data
  ConnectionLogTypeErrorParse = 3,
  ConnectionLogTypeErrorReceived = 4,
  ConnectionLogTypeErrorSent = 5,
};

// Called on the thread that runs the session's operation, inside the operation. The sender
// is the session the record comes from.
using ConnectionLogger = std::function<void(void* sender, int logType, const QByteArray& data)>;

}  // namespace skylark
