// Turns what the user typed into tested server settings: which provider the address belongs to
// (the built-in table by domain, Google-hosted domains by their MX hosts alone) and which port,
// security and log-in each server takes (the try tables). Headless: the sheet is reached through
// SetupForm, the servers through SetupChecks. No password goes anywhere before TLS is up, and
// never to a host the user has not seen on the sheet.
#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "accounts/ProviderModel.h"
#include "platform/foundation/Error.h"
#include "settings/setup/ProbeTables.h"
#include "settings/setup/SetupChecks.h"

namespace skylark {

class AccountModel;
class SetupForm;

struct ProbeResult {
  int res = 0;      // 0 accepted, 1 incoming failed, 2 outgoing failed
  bool hasErr = false;
  Error err;        // the last failed check's error, kept after a later success
  bool cancelled = false;
  // An Exchange server that took the check: what it answered.
  std::optional<ExchangeCheckAnswer> exchange;
};

class ServerDiscovery {
 public:
  struct Hooks {
    // The provider key of an address: a named key by domain, 0 for a Google-hosted domain
    // (MX hosts), else 10. The program's is ProviderModel::GetProviderType.
    std::function<qint64(const ProviderModel&)> providerType;
    // Moves the window to the server-fields page and runs the block when it is there.
    std::function<void(std::function<void()>)> enlarge;
    // Asks before a password goes in the clear to host:port (the user chose "None"); main thread.
    std::function<bool(const QString& host, qint64 port)> confirmClearText;
    // Runs on the main thread and waits (the program's waiting dispatch).
    std::function<void(const std::function<void()>&)> onMain;
  };

  ServerDiscovery(SetupForm* form, std::shared_ptr<SetupChecks> checks, Hooks hooks);

  // ---- The flow's state ----
  ProviderPtr provider() const;
  void setProvider(ProviderPtr provider);
  std::shared_ptr<AccountModel> acc() const;
  void setAcc(std::shared_ptr<AccountModel> account);
  std::atomic<bool> genericImapMode{false}, forceGmail{false};
  void setForm(SetupForm* form) { form_ = form; }
  PortMap& portMap() { return ports_; }
  void setCancelToken(std::shared_ptr<CancelToken> token);
  std::shared_ptr<CancelToken> cancelToken() const;

  // True when `acc` was made from the completed provider and probing may start; false when the
  // sheet was sent to the server-fields page (the block runs once it is there).
  bool PopulateProvider(bool forward, std::function<void()> block);
  ProbeResult TestImapPopExchangeSmtp();

 private:
  bool tryOne(const ProbeTry& row, bool incoming, ProbeResult& result);
  bool tryRows(const std::vector<ProbeTry>& rows, bool incoming, ProbeResult& result);
  bool check(ProbeCheck check, ProbeResult& result);
  bool clearTextAllowed(bool incoming);
  // The account's EWS address by Autodiscover, asking the user before the password goes to a
  // host outside the address's domain; `stopped` when the user said no or cancelled.
  std::optional<QString> autodiscover(const std::shared_ptr<AccountModel>& account, ProbeResult& result, bool* stopped);
  void progress(const QString& text);
  void onMain(const std::function<void()>& block);

  SetupForm* form_;
  std::shared_ptr<SetupChecks> checks_;
  Hooks hooks_;
  PortMap ports_;
  mutable std::mutex mutex_;
  ProviderPtr provider_;
  std::shared_ptr<AccountModel> acc_;
  std::shared_ptr<CancelToken> cancel_;
};

}  // namespace skylark
