// The way core code shows an error alert: an interface that the user interface implements with a
// modal message box on the main thread. Until one is installed the logger writes the alert as a line.
#pragma once

#include <QString>

#include "platform/foundation/Error.h"

namespace skylark {

// Error.userInfo key of the text shown under an error's message.
inline const QString kErrorRecoverySuggestionKey = QStringLiteral("recoverySuggestion");

struct AlertRequest {
  Error error;              // what the alert is about (domain, code, description)
  QString messageText;      // the bold first line
  QString informativeText;  // the smaller text beneath it
  QString defaultButton;    // the one button's title
  QString accessoryText;    // text shown in a small box under the message; may hold links
  bool detectLinks = false; // web addresses in the accessory text become clickable
};

class AlertPresenter {
 public:
  virtual ~AlertPresenter() = default;
  // Called on the main thread; shows the alert modally and returns when it is dismissed.
  virtual void runModal(const AlertRequest& request) = 0;
};

}  // namespace skylark
