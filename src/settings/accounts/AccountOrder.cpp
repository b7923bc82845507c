// Drops and the order pass.
#include "settings/accounts/AccountOrder.h"

#include <algorithm>

#include "accounts/AccountModel.h"
#include "platform/foundation/DispatchQueue.h"

namespace skylark {

std::optional<QList<int>> AccountOrder::drop(int count, int from, int gap, bool ontoRow, bool literalQuirks) {
  if (ontoRow || from < 0 || from >= count || gap < 0 || gap > count) return std::nullopt;
  if (gap == count && literalQuirks) return std::nullopt;
  QList<int> rows;
  for (int i = 0; i < count; ++i) rows << i;
  rows.removeAt(from);
  // The gap is counted in the list before the row left it; below the row that is one less.
  const int at = (!literalQuirks && gap > from) ? gap - 1 : gap;
  rows.insert(std::min(at, int(rows.size())), from);
  return rows;
}

void AccountOrder::saveOrder(const QList<std::shared_ptr<AccountModel>>& list, Ports ports, const std::shared_ptr<DispatchQueue>& worker) {
  if (ports.holdQuit) ports.holdQuit(true);
  if (!worker) {
    if (ports.holdQuit) ports.holdQuit(false);
    return;
  }
  worker->async([list, ports = std::move(ports)] { (void)save(list, ports); });
}

int AccountOrder::save(const QList<std::shared_ptr<AccountModel>>& list, const Ports& ports) {
  // Let go on every path, a store that throws included: a guard left set would forbid the quit.
  struct Release {
    const Ports& ports;
    ~Release() {
      if (ports.holdQuit) ports.holdQuit(false);
    }
  } release{ports};
  int stored = 0;
  struct Post {
    const Ports& ports;
    ~Post() {
      if (ports.post) ports.post(kOrderAccountChanged);
    }
  };
  {
    Post post{ports};
    for (int i = 0; i < list.size(); ++i) {
      const auto& account = list[i];
      if (!account || account->order() == i) continue;
      account->updateSettings([i](AccountSettings& s) { s.order = i; });
      if (ports.store && ports.store(account)) ++stored;
    }
  }
  return stored;
}

}  // namespace skylark
