// The window bar's search field as the list's global search, until the token field replaces it:
// typing searches once the typing pauses, Return searches at once, Escape and the clear button end
// the search. Main thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>

class QLineEdit;

namespace skylark {

class GlobalSearchField : public QObject {
 public:
  // The pause after the last key stroke before the typed text is searched.
  static constexpr std::chrono::milliseconds kPause{800};

  GlobalSearchField(QLineEdit* field, std::function<void(const QString&)> search, std::function<void()> cancel);

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void edited(const QString& text);
  void searchNow();

  QPointer<QLineEdit> field_;
  std::function<void(const QString&)> search_;
  std::function<void()> cancel_;
  std::uint64_t retyped_ = 0;  // key strokes so far: a pause ends only for the last one
};

}  // namespace skylark
