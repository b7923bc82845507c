// The height change of conversation rows that open or close, played over a while when table
// animations are on: while one runs, a row's height moves from where it was drawn towards its
// settled height (which may itself change meanwhile, as a body reports its size), each frame
// telling the owner to note the row's height again. Main thread.
#pragma once

#include <QHash>
#include <QObject>

#include <functional>
#include <memory>

#include "ui/reader/ConversationCore.h"

namespace skylark {

// One row's animated progress, 0 to 1, as the animator drives a numeric property.
class RowHeightProgress : public QObject {
  Q_OBJECT
  Q_PROPERTY(double progress READ progress WRITE setProgress)
 public:
  RowHeightProgress(double from, std::function<void()> frame) : from_(from), frame_(std::move(frame)) {}
  double from() const { return from_; }
  double progress() const { return progress_; }
  void setProgress(double p);

 private:
  double from_;
  double progress_ = 0;
  std::function<void()> frame_;
};

class RowHeightAnimations {
 public:
  static constexpr double kOpenCloseSeconds = 0.4;

  // `frame` runs on every step of a row's animation and once more after its end.
  explicit RowHeightAnimations(std::function<void(const MessageKey&)> frame);
  ~RowHeightAnimations();
  RowHeightAnimations(const RowHeightAnimations&) = delete;
  RowHeightAnimations& operator=(const RowHeightAnimations&) = delete;

  // From the height the row has on screen now; a row already moving starts again from where it is.
  void start(const MessageKey& key, double from, double seconds = kOpenCloseSeconds);
  // The height to give a row whose settled height is `target`.
  double heightNow(const MessageKey& key, double target) const;
  bool isAnimating(const MessageKey& key) const { return running_.contains(key); }
  bool isEmpty() const { return running_.isEmpty(); }
  // A load replaces the rows: every animation ends where it stands, without a last frame.
  void clear();

 private:
  std::function<void(const MessageKey&)> frame_;
  QHash<MessageKey, RowHeightProgress*> running_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace skylark
