// The suggestion list on screen: an overlay inside the field's window (a window of its own could
// not be placed under the field on every desktop), under the field or beside it, drawing the
// rows of its SearchSuggestions and handing a clicked row to its owner. It never takes the
// keyboard: the field keeps it while the list is open.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace skylark {

class SearchModel;
class SearchSuggestions;

class SearchSuggestionView final : public QWidget {
 public:
  // `beside`: the header's field, whose list opens beside it rather than under it.
  SearchSuggestionView(QWidget* field, std::shared_ptr<SearchSuggestions> suggestions, bool beside = false);

  // A row the user clicked (never a header).
  void setChosen(std::function<void(const std::shared_ptr<SearchModel>&)> chosen) { chosen_ = std::move(chosen); }
  // Follows the list: shown with its rows, placed and sized, or hidden.
  void refresh();
  // The row drawn at a point of the view, or -1.
  int rowAt(QPoint p) const;
  int firstShownRow() const { return top_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  // A row is taken on its first click only: the second of a double click takes nothing again.
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

 private:
  void place();

  QPointer<QWidget> field_;
  std::shared_ptr<SearchSuggestions> suggestions_;
  std::function<void(const std::shared_ptr<SearchModel>&)> chosen_;
  bool beside_ = false;
  int top_ = 0;  // the first row shown when the list is taller than its room
  // What the list was last placed for: its number of rows, the field's frame, the window's size.
  int placedRows_ = -1;
  QRect placedField_;
  QSize placedWindow_;
};

}  // namespace skylark
