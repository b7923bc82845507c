/*
 * Joins an undo stack and a list adapter into one operation history, and wraps a given history in
 * its window on a separate call.
 */
#include "app/root/HistoryBuilder.h"

#include "accounts/AccountServices.h"
#include "app/services/AppHistoryWindow.h"
#include "app/window/AppLogic.h"
#include "platform/ui/KWindow.h"
#include "app/logic/OperationsWiring.h"
#include "backends/exchange/account/ExchangeTransfers.h"
#include "ops/Operations.h"

namespace skylark {

HistoryParts buildHistory(const std::shared_ptr<AppLogic>& logic, const std::shared_ptr<MessageListPart>& list) {
  auto undo = UndoStack::create();
  // The shared services are looked up at each notice, so the lambda captures nothing and keeps no
  // object alive.
  undo->setNotice([](const QString& text) { AccountServices::shared()->postError(text); });
  HistoryParts parts;
  parts.history = Operations::create(nullptr, undo, std::make_shared<LogicOpsList>(logic, list));
  // Transfers from and into Exchange accounts go through their server's items.
  parts.history->transfers()->setEnds(exchangeTransferEnds());
  // Wraps the very history returned beside it, so the transfer ends set above hold for callers of
  // either member.
  parts.neighbour = std::make_shared<HistoryPart>(parts.history);
  return parts;
}

std::shared_ptr<AppHistoryWindow> buildHistoryWindow(const std::shared_ptr<Operations>& history) {
  return std::make_shared<AppHistoryWindow>(history);
}

}  // namespace skylark
