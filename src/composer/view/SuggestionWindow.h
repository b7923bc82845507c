// The completion list under a recipient field: a frameless window that never takes the keyboard
// (typing stays in the field), rows of 22 px with the avatar, the suggestion and its rank, groups
// in bold with the group picture. The selection is drawn from the list's own state in the same
// paint as the key that moved it.
#pragma once

#include <QList>
#include <QWidget>

#include <functional>

#include "composer/CompletionController.h"

namespace skylark {

class SuggestionWindow final : public QWidget, public SuggestionList {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 22;
  static constexpr int kMaxHeight = 400;

  // `anchor` gives the field a list belongs to (1 To, 2 Cc, 3 Bcc).
  explicit SuggestionWindow(std::function<QWidget*(int field)> anchor, QWidget* parent = nullptr);

  void showSuggestions(int field, const QList<Suggestion>& rows, int selected) override;
  void closeSuggestions() override;

  const QList<Suggestion>& rows() const { return rows_; }
  int selected() const { return selected_; }
  int firstShown() const { return top_; }
  // The row under a point of the window; -1 below the rows.
  int rowAt(QPoint p) const;
  // Draws row `row` as the list shows it (tests and the window's own paint).
  void paintRow(QPainter& p, int row, const QRect& rect) const;

 signals:
  void rowClicked(int row);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  int visibleRows() const { return kMaxHeight / kRowHeight; }
  std::function<QWidget*(int)> anchor_;
  QList<Suggestion> rows_;
  int selected_ = -1;
  int top_ = 0;
};

}  // namespace skylark
