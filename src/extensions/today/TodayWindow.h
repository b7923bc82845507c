// The Today companion's window: the header with "Inbox", "To Do" and "Memo" over up to ten rows
// (TodayRowsView), each with the sender's picture, the sender (bold while unread), the time, the
// subject, and the reply, archive and delete buttons; a refusal shows under its row. A click on a
// row opens the message in the program.
#pragma once

#include <QButtonGroup>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include "TodayList.h"
#include "TodayRowsView.h"

namespace skylark {

class TodayWindow : public QWidget {
  Q_OBJECT
 public:
  explicit TodayWindow(TodayList* list, QWidget* parent = nullptr);

  // The header's choice changed: the caller keeps it.
  std::function<void(qint64 code)> segmentChosen;

  // The pictures of the rows' buttons, drawn at the given size.
  enum class Glyph { Reply, Archive, Delete };
  static QIcon glyph(Glyph kind, const QColor& color);
  // The sender's picture: the avatar the program wrote, else a round badge with the initial.
  static QPixmap avatar(const ExtensionMessage& message, int size);

  TodayRowsView* rowsView() const { return rowsView_; }

 private:
  void redraw();

  TodayList* list_;
  QButtonGroup* header_;
  TodayRowsView* rowsView_;
};

}  // namespace skylark
