// The preferences window's controller: the window, and what the Accounts pane and the account
// tabs share (the accounts table's rows, the account chosen in it, the edit sheet's window).
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

#include "platform/ui/KObservable.h"

namespace skylark {

class AccountModel;

class ConfigController {
 public:
  // The notification the main menu's link command posts while the preferences window is in front.
  static inline const QString kWwwLinkNotification = QStringLiteral("wwwLink");

  using Post = std::function<void(const QString& name)>;
  explicit ConfigController(Post post = {}) : post_(std::move(post)) {}

  QObject* prefWin() const { return prefWin_.data(); }
  void setPrefWin(QObject* window) { prefWin_ = window; }
  QObject* accountConfigWin() const { return accountConfigWin_.data(); }
  void setAccountConfigWin(QObject* window) { accountConfigWin_ = window; }

  bool showingAccountPanel() const { return showingAccountPanel_.load(); }
  void setShowingAccountPanel(bool showing) { showingAccountPanel_.store(showing); }

  // The rows of the accounts table in display order, and the account chosen in it; the account
  // tabs follow the choice.
  QList<std::shared_ptr<AccountModel>> secureData() const { return secureData_; }
  void setSecureData(QList<std::shared_ptr<AccountModel>> rows) { secureData_ = std::move(rows); }
  KObservable<std::shared_ptr<AccountModel>>& selectedConfigAcc() { return selectedConfigAcc_; }
  // The account's index among the rows, the address compared without letter case; -1 for none.
  qsizetype rowForAccount(const AccountModel& account) const;
  // Makes the row's account the chosen one when the account has a row; else nothing changes.
  bool selectAccount(const AccountModel& account);

  // The menu's link command while the window is in front: the signature editor inserts a link.
  void www() const;

 private:
  Post post_;
  QPointer<QObject> prefWin_;
  QPointer<QObject> accountConfigWin_;
  std::atomic<bool> showingAccountPanel_{false};
  QList<std::shared_ptr<AccountModel>> secureData_;
  KObservable<std::shared_ptr<AccountModel>> selectedConfigAcc_;
};

}  // namespace skylark
