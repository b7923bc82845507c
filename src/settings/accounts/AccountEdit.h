// What the account edit sheet changes in one account, read from its User tab, and how a save
// applies it: the identity and server fields copied into the account's own settings (its
// provider key, address and sign-in state kept), a password copied only when the user typed it,
// an invalid-certificate exemption dropped when a server changes, and the record written with its
// secrets. Headless; every step that waits (the record, the secret store, a server) runs on the
// caller's worker, never on the main thread.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "accounts/ProviderModel.h"
#include "platform/foundation/Error.h"

namespace skylark {

class AccountModel;
class AccountsController;

struct AccountEdit {
  QString userName, descriptionName;
  QString rServer, rUser, rPswd, rAuthType;
  qint64 rPort = 0, rTls = 0;
  QString sServer, sUser, sPswd, sAuthType;
  qint64 sPort = 0, sTls = 0;
  bool sAuth = true;
  // Only an Exchange account's endpoint field is read.
  std::optional<QString> endPoint;
  bool allowInvalidCertificate = false;
  // Whether the user changed each of these in this sheet: a password field that was not typed in
  // (its store read may have failed) never replaces the stored password, and an exemption left as
  // it was does not follow the account to a new server.
  bool rPswdEdited = false, sPswdEdited = false, certificateEdited = false;
  QImage profileIcon;
  QColor colorAccount;
  qint64 colorAccountChoose = 1;
};

class AccountSave {
 public:
  // The settings a save would give the account: a copy of its provider with the edit's fields
  // (texts trimmed, passwords exactly as typed). Reads the stored passwords: call it on a worker.
  static ProviderPtr candidate(const ProviderPtr& stored, const AccountEdit& edit);
  // Whether the incoming (or outgoing) side differs in a way that needs a server test first. The
  // passwords are compared too, which may read the secret store: on a worker.
  static bool incomingChanged(ProviderModel& stored, ProviderModel& next);
  static bool outgoingChanged(ProviderModel& stored, ProviderModel& next);

  // The server checks, as ServerChecks answers them (tests put loopback-only fakes in place).
  using Check = std::function<bool(const ProviderPtr& provider, bool incoming, Error* err)>;
  static Check defaultCheck();

  // Stores the edit in the registered account: the record with notification and its secrets.
  // On a refused record the account keeps its old settings and the error says why; a secret the
  // store refused is reported too (the record is kept). Runs on the caller's thread: a worker.
  [[nodiscard]] static Error store(AccountsController& registry, const std::shared_ptr<AccountModel>& account,
                                   const AccountEdit& edit);
};

}  // namespace skylark
