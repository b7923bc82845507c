// One pool operation of an IMAP account whose work runs on the connection's mail session: a
// failure the work answers is left on the connection, so the pool may run it again.
#pragma once

#include <functional>
#include <optional>

#include "accounts/SLOperation.h"
#include "platform/foundation/Error.h"

namespace skylark {

class MCOIMAPSession;

using ImapSessionWork = std::function<std::optional<Error>(MCOIMAPSession&)>;

// `afterRun`, when given, runs after every run of the work, with what it answered.
std::shared_ptr<SLOperation> MakeImapOperation(qint64 type, int priority, ImapSessionWork work,
                                               std::function<void(const std::optional<Error>&)> afterRun = {});

}  // namespace skylark
