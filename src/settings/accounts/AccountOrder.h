// The Accounts pane's order: where a dragged row lands, and the pass that stores the new order.
// Headless. The pass runs on the caller's worker, stores only the accounts whose place changed,
// posts "ORDERACCOUNTCHANGED" once, and holds the quit back from its start until it has posted,
// letting go on every path.
#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace skylark {

class AccountModel;
class AccountsController;
class DispatchQueue;

inline const QString kOrderAccountChanged = QStringLiteral("ORDERACCOUNTCHANGED");

class AccountOrder {
 public:
  // The rows' new order (as indexes into the old list) after row `from` was dropped into the gap
  // above row `gap` (`gap` == count: under the last row), or nothing when the drop is refused: a
  // drop onto a row, a row that does not exist. With `literalQuirks` a row dragged down lands one
  // place below its gap and a drop under the last row is refused, as the rows always behaved;
  // without, it lands in the gap and the end of the list takes a drop.
  static std::optional<QList<int>> drop(int count, int from, int gap, bool ontoRow, bool literalQuirks);

  struct Ports {
    // Stores one account's record without a notice; false when the store refused.
    std::function<bool(const std::shared_ptr<AccountModel>&)> store;
    std::function<void(const QString& name)> post;
    // Holds the quit back (true) and lets it go (false).
    std::function<void(bool hold)> holdQuit;
  };
  // Holds the quit back at once, then runs the pass on the worker.
  static void saveOrder(const QList<std::shared_ptr<AccountModel>>& list, Ports ports, const std::shared_ptr<DispatchQueue>& worker);
  // The pass, with the quit already held: gives each account its place in `list` as its order,
  // storing those whose order changed, posts the notice and lets the quit go, also when a store
  // throws. Answers how many were stored. Call it on a worker.
  static int save(const QList<std::shared_ptr<AccountModel>>& list, const Ports& ports);
};

}  // namespace skylark
