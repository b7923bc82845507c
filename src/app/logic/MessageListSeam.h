// What the controller asks of the message list's controller (the sender scope, its rows and
// selection, its refresh). The message list implements it; until it exists the controller holds none.
#pragma once

#include <QList>

#include <algorithm>
#include <optional>

#include <memory>

namespace skylark {

class LightModel;

class MessageLayoutController {
 public:
  virtual ~MessageLayoutController() = default;
  virtual qint64 DataCount() const = 0;
  virtual void RefreshMessageTableForSelectedFolder() = 0;
  // The first selected message, or null.
  virtual std::shared_ptr<LightModel> SelectedMessage() const = 0;
  virtual QList<std::shared_ptr<LightModel>> GetSelectedMessages() const = 0;
  virtual QList<std::shared_ptr<LightModel>> GetArrayMessages() const = 0;
  virtual std::shared_ptr<LightModel> scopeMessage() const = 0;
  virtual void setScopeMessage(std::shared_ptr<LightModel> message) = 0;
  // The sender id the scope filters on; 0 without a scope.
  virtual qint64 addrFromIdFilter() const = 0;
  // Selects the rows, keeping the rows already selected.
  virtual void selectRowsExtending(const QList<qint64>& rows) = 0;
  // One row down or up (clamped to the rows; the first row when none is selected), selected
  // alone and scrolled into view, the table taking the keyboard focus. Default: nothing.
  virtual void SelectNext() {}
  virtual void SelectPrev() {}
  // Records whose flags, folders, preview, attachments or conversation changed: their rows (and
  // their conversations' rows) are tested again and drawn again. Any thread. Default: nothing.
  virtual void ReloadMessages(const QList<std::shared_ptr<LightModel>>& /*records*/) {}
};

// The row a step goes to: past the largest selected row (next) or before the smallest, kept
// within the rows; the first row with no selection; none for no rows. Shared by the list and
// the conversations.
inline std::optional<qint64> stepRowTarget(const QList<qint64>& selected, qint64 count, bool next) {
  if (count <= 0) return std::nullopt;
  if (selected.isEmpty()) return 0;
  const qint64 target = next ? *std::max_element(selected.begin(), selected.end()) + 1
                             : *std::min_element(selected.begin(), selected.end()) - 1;
  return std::clamp<qint64>(target, 0, count - 1);
}

}  // namespace skylark
