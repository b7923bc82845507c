// IMAP work as pool operations.
#include "backends/imap/ImapPoolOperation.h"

#include "accounts/CTCoreAccountImap.h"

namespace skylark {

std::shared_ptr<SLOperation> MakeImapOperation(qint64 type, int priority, ImapSessionWork work,
                                               std::function<void(const std::optional<Error>&)> afterRun) {
  auto op = SLOperation::operation(type, [work = std::move(work), afterRun = std::move(afterRun)](const ConnectionPtr& c) {
    const auto imap = std::dynamic_pointer_cast<CTCoreAccountImap>(c);
    if (!imap || !imap->session()) {
      if (c) c->setLastError(Error(kSkylarkErrorDomain, 1, QStringLiteral("Not an IMAP connection")));
      return;
    }
    // A failure left on the connection lets the pool run the block again after its pause.
    const std::optional<Error> e = work(*imap->session());
    if (e) imap->setLastError(*e);
    if (afterRun) afterRun(e);
  });
  op->setQueuePriority(priority);
  return op;
}

}  // namespace skylark
