// The operation history and its undo stack (Edit ▸ Undo), over the controller and the list, loaded
// from Local.db with the registry, before any account starts its connections; and its window.
#pragma once

#include <memory>

namespace skylark {

class AppHistoryWindow;
class AppLogic;
class MessageListPart;
class Operations;
class OperationHistoryPart;

struct HistoryParts {
  std::shared_ptr<Operations> history;
  // The history as the accounts' back ends reach it, in place of the stand-in.
  std::shared_ptr<OperationHistoryPart> neighbour;
};

HistoryParts buildHistory(const std::shared_ptr<AppLogic>& logic, const std::shared_ptr<MessageListPart>& list);
std::shared_ptr<AppHistoryWindow> buildHistoryWindow(const std::shared_ptr<Operations>& history);

}  // namespace skylark
