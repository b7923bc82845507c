// The Account Sharing list's model: which accounts are configured on this computer, which have
// their settings record kept by the sharing service for the user's other computers, and the
// service itself as a port. The rows are built anew on every change of the registry or of the
// shared records; they are plain values (address, picture, mode), never new account objects,
// so a reload of many accounts costs a few string compares. Headless.
#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/NotificationCenter.h"

namespace skylark {

class AccountModel;

inline const QString kSharingAccountChanged = QStringLiteral("SHARINGACCOUNTCHANGED");

// The service that keeps account settings records for the user's other computers.
class AccountSharingService {
 public:
  virtual ~AccountSharingService() = default;
  // Whether records can be read and written now; while not, every switch is disabled.
  virtual bool isEnabledCloudKit() const = 0;
  // Why the switches are disabled, as the user reads it.
  virtual QString unavailableReason() const = 0;
  // The settings files of the records the service holds.
  virtual QStringList RemoteAccountsUrls() const = 0;
  // Saves or deletes the account's record; `done` is called once, on any thread.
  virtual void saveAccountRecord(const std::shared_ptr<AccountModel>& account, std::function<void(const Error&)> done) = 0;
  virtual void deleteAccountRecord(const std::shared_ptr<AccountModel>& account, std::function<void(const Error&)> done) = 0;
};

// Sharing mode bits of a row.
enum SharingMode : unsigned { kSharedHere = 1, kSharedRecord = 2 };

struct SharingRow {
  QString mail;
  QImage picture;
  unsigned sharingMode = 0;
  std::shared_ptr<AccountModel> account;  // the registered account, or the one read from its record
};

class SharingAccountModel {
 public:
  struct Ports {
    // The registry's accounts, disabled ones included, in display order.
    std::function<QList<std::shared_ptr<AccountModel>>()> accounts;
    // Whether an account with that address is registered (letter case ignored).
    std::function<bool(const QString& mail)> registered;
    // An account read from a settings file; null for a file that gives none.
    std::function<std::shared_ptr<AccountModel>(const QString& path)> readFile;
    std::shared_ptr<AccountSharingService> service;
  };
  explicit SharingAccountModel(Ports ports) : ports_(std::move(ports)) {}

  // The rows as they stand now: every registered account (mode 1), then every record the service
  // holds (mode 2), a record of a listed address only adding bit 2 to its row.
  QList<SharingRow> rows() const;
  bool sharingEnabled() const { return ports_.service && ports_.service->isEnabledCloudKit(); }
  QString unavailableReason() const { return ports_.service ? ports_.service->unavailableReason() : QString(); }
  bool isRegistered(const QString& mail) const { return ports_.registered && ports_.registered(mail); }
  const Ports& ports() const { return ports_; }

 private:
  Ports ports_;
};

}  // namespace skylark
