// The account picker's menu: one item per account of the registry, in order, each selecting its
// account through the picker's SelectedAccount: action; the first ten reachable by Alt and
// their position.
#pragma once

#include "platform/ui/KMenu.h"

#include <QImage>
#include <QList>
#include <QString>

#include <any>

namespace skylark {

// What the menu needs of one account (the registry's All Accounts aggregate first).
struct AccountsMenuEntry {
  QString userName;
  bool partyUnified = true;  // takes part in the unified views; the others are marked " *"
  qint64 rowid = 0;
  QImage profileIcon;
  bool isAll = false;  // the aggregate: its picture is drawn black
  std::any account;    // the represented object
};

class AccountsMenuSource {
 public:
  virtual ~AccountsMenuSource() = default;
  virtual QList<AccountsMenuEntry> AllAccounts() const = 0;
};

inline const QByteArray kSelectedAccountAction = QByteArrayLiteral("SelectedAccount:");

// Built on the main thread; a caller elsewhere waits for it (within the scheduler's limit: nullptr
// when the wait ran out). The menu has no parent: the caller owns it and uses it on the main thread.
KMenu* AccountsMenu(const AccountsMenuSource& accounts, QObject* target);

}  // namespace skylark
