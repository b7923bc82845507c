// The outbox: what is waiting to be sent, the quick replies' way out, the list's Sending folder,
// with its hooks into the controller. Opened later, once Local.db is (the registry's step).
#pragma once

#include <memory>

namespace skylark {

class AddressStore;
class AppLogic;
class AppOutbox;
class Dialogs;
class SendAndArchive;

struct OutboxParts {
  // "Send and Archive": the answered conversation is archived once its reply was sent.
  std::shared_ptr<SendAndArchive> archive;
  std::shared_ptr<AppOutbox> outbox;
};

OutboxParts buildOutbox(const std::weak_ptr<AppLogic>& logic, const std::shared_ptr<AddressStore>& addresses,
                        const std::shared_ptr<Dialogs>& dialogs);

}  // namespace skylark
