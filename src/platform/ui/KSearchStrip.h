// The toolbar strip of a document window with its search field at the right end: the field
// searches after a short pause in typing and at once on Return, and its clear button, which
// empties the field without an edit, is the cancel.
#pragma once

#include <QTimer>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLineEdit;

namespace skylark {

class KSearchStrip final : public QWidget {
 public:
  // How long the field waits after the last key before it searches.
  static constexpr int kPauseMs = 400;

  KSearchStrip(const QString& objectName, const QString& placeholder, QWidget* parent = nullptr);

  QLineEdit* field() const { return field_; }
  // A widget standing just before the field (a spinner).
  void addBeforeField(QWidget* widget);
  // `search` gets the field's text; the clear button searches only while `searching` answers
  // that a search is shown.
  void setSearch(std::function<void(const QString& text)> search, std::function<bool()> searching);
  // Searches now, ending the pause.
  void searchNow();

 private:
  QHBoxLayout* layout_ = nullptr;
  QLineEdit* field_ = nullptr;
  QTimer pause_;
  std::function<void(const QString&)> search_;
  std::function<bool()> searching_;
};

}  // namespace skylark
