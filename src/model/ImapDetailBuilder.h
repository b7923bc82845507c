// The detail of a message fetched from an IMAP folder: uid and flags, header facts and the part
// records (part id, encoding, planned names). No bodies and no disk access: the files of the
// parts come when they are downloaded, into the message's row folder.
#pragma once

#include <optional>

#include "model/ModelServices.h"

namespace skylark {

class MCOIMAPMessage;

// Nothing when the message has no Message-ID and no header text to make one from, or when the
// build fails. `useSenderDate` overrides the preference (the account's own choice).
DetailPtr BuildImapDetail(const MCOIMAPMessage& message, const LightModelPtr& lm,
                          std::optional<bool> useSenderDate = std::nullopt);

}  // namespace skylark
