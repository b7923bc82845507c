// What the Accounts pane reaches outside itself, handed in by the composition root: the
// registry's accounts in display order, the choice the account settings share, the removal
// question and the sheets the add menu opens. Each answers at once; any wait is the port's
// worker's, never the pane's.
#pragma once

#include <QList>
#include <QString>

#include <functional>

namespace skylark {

struct AccountsPaneRow {
  qint64 rowid = 0;
  QString name;  // the account's title
  QString mail;
  bool enabled = true;
  bool chosen = false;
};

struct AccountsPanePorts {
  // The rows, disabled accounts included, in the sidebar's order.
  std::function<QList<AccountsPaneRow>()> rows;
  // Makes the account of `rowid` the one the account settings edit.
  std::function<void(qint64 rowid)> choose;
  // Asks whether to remove the chosen account; the removal itself runs on a worker.
  std::function<void()> removeChosen;
  // Opens the edit sheet on the account of `rowid` (the pane chose its row first).
  std::function<void(qint64 rowid)> edit;
  // Switches the account of `rowid` on or off on its own queue; the registry's
  // "enabledDisabledAccount" notice reads the rows again once it has.
  std::function<void(qint64 rowid, bool on)> enable;
  // Stores the accounts' new order (the rows' ids, top first) on a worker; the registry's
  // "ORDERACCOUNTCHANGED" follows once.
  std::function<void(const QList<qint64>& rowids)> reorder;
  // The add menu's items.
  std::function<void()> newAccount;
  std::function<void()> addLocalAccount;
  // The import window of the other editions; the item is left out without it.
  std::function<void()> importAccounts;
};

}  // namespace skylark
