// The preferences window's controller.
#include "settings/accounts/ConfigController.h"

namespace skylark {

void ConfigController::www() const {
  if (post_) post_(kWwwLinkNotification);
}

}  // namespace skylark
