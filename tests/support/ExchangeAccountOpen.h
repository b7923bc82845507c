// alice's Exchange account opened over the loopback stand-in as a start opens it: made, its store
// loaded, its folders listed. Header-only, for the suites that link the Exchange back end.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <future>
#include <memory>

#include "backends/exchange/account/ExchangeAccount.h"
#include "model/MessageDetails.h"
#include "model/ModelServices.h"
#include "support/ExchangeStandIn.h"
#include "support/WaitFor.h"

namespace skylark::testing {

// The message detail builder the program installs at start, for as long as this lives.
class ProgramDetails {
 public:
  explicit ProgramDetails(const InstallKey& key) : key_(key), saved_(ModelServices::get()) {
    ModelServices details = saved_;
    details.details = std::make_shared<MessageDetails>();
    ModelServices::install(key_, details);
  }
  ~ProgramDetails() { ModelServices::install(key_, saved_); }
  ProgramDetails(const ProgramDetails&) = delete;
  ProgramDetails& operator=(const ProgramDetails&) = delete;

 private:
  InstallKey key_;
  ModelServices saved_;
};

// Whether the condition came true within a minute, the main thread's events served meanwhile (the
// account's answers reach the main thread as its events).
template <class C>
bool pumpUntil(C&& condition) {
  return waitFor([&] {
    QCoreApplication::processEvents();
    return condition();
  }, std::chrono::seconds(60));
}

inline ::testing::AssertionResult openExchangeAccount(const ExchangeStandIn& standIn, std::shared_ptr<ExchangeAccount>& account) {
  account = std::make_shared<ExchangeAccount>();
  account->setProvider(standIn.alice());
  if (!account->CreateAccount()) return ::testing::AssertionFailure() << "the account's store was not made";
  std::promise<void> loaded;
  account->LoadAccount(false, [&loaded] { loaded.set_value(); });
  if (loaded.get_future().wait_for(std::chrono::seconds(60)) != std::future_status::ready)
    return ::testing::AssertionFailure() << "the account did not load";
  if (const Error e = account->ListFolders().error) return ::testing::AssertionFailure() << "the stand-in's folders were not listed: " << e.description.toStdString();
  return ::testing::AssertionSuccess();
}

}  // namespace skylark::testing
