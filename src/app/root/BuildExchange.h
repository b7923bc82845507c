// The Exchange back end as the program assembles it: the HTTP client's network thread, the
// Exchange check over it and the maker of Exchange accounts' connections. Built once at the
// controller stage; the composition root installs and clears what it returns.
#pragma once

#include <QString>

#include <memory>

#include "accounts/CTCoreAccountBase.h"

namespace skylark {

namespace http {
class HttpEngine;
}
namespace ews {
class EwsChecker;
}

struct ExchangeParts {
  std::shared_ptr<http::HttpEngine> engine;
  std::shared_ptr<ews::EwsChecker> checker;
  CTCoreAccountBase::ExchangeMaker connections;
};

// trustFolder: where the combined CA file for the Exchange servers is written.
ExchangeParts buildExchange(const QString& trustFolder);

// The desktop's proxy settings and PAC scripts, and the keychain's proxy sign-ins, installed for
// every HTTP engine made afterwards (on: true); off: taken back, at the tear-down.
void installDesktopProxies(bool on);

}  // namespace skylark
