// The texts of a server test's result alert: its title by protocol and outcome, the text with
// the error's description, and the hint line with its link.
#pragma once

#include <QString>

#include <optional>

#include "accounts/ProviderModel.h"
#include "accounts/ServerChecks.h"
#include "platform/foundation/Error.h"
#include "settings/setup/SetupWindows.h"

namespace skylark {

class TestAlert {
 public:
  // The address of the program's FAQ page (a build setting; empty: the hint is shown unlinked).
  static QString faqAddress();
  // The link target of "Please login with Google"; a click on it starts the sign-in.
  static QString googleSignInAddress();
  // The page about the Exchange endpoint; empty without pages of our own.
  static QString endpointAddress();
  // incoming: the incoming server was tested (else the SMTP server).
  static SetupWindows::Alert ShowTestAlert(bool success, const std::optional<Error>& err, bool incoming,
                                           const ProviderModel* provider);
  // The Gmail test failed. Without a configured sign-in client the hint says to use an app
  // password; with one, the set-up puts the sign-in link in its place.
  static SetupWindows::Alert gmailAlert();
  // An Exchange server that took the check: how it signed in and what its Inbox holds.
  static SetupWindows::Alert exchangeAnswered(const ExchangeCheckAnswer& answer);
};

}  // namespace skylark
