// What the controller asks of a conversation's message table (the reading pane's, or a reader
// window's): its rows, which are selected, which show their message in full, and selecting one.
// The conversation view implements it; until it exists the controller holds none.
#pragma once

#include <QList>

namespace skylark {

class ConversationRows {
 public:
  virtual ~ConversationRows() = default;
  virtual qint64 rowCount() const = 0;
  virtual QList<qint64> selectedRows() const = 0;
  virtual bool isShowingFull(qint64 row) const = 0;
  virtual void ShowFullMessage(qint64 row) = 0;
  // Selects the row alone, scrolled into view.
  virtual void SelectRow(qint64 row) = 0;
};

}  // namespace skylark
