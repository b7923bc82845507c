// A list picked, in order, out of another list. While every pick is the next item of the source
// as it stands, nothing is copied: the result shares the source's storage (a large request whose
// every message takes part costs no second array, and no reference count of each message is
// touched). The first pick that skips or changes an item makes a list of its own.
#pragma once

#include <QList>

namespace skylark {

template <class T>
class PickedList {
 public:
  explicit PickedList(const QList<T>& source) : source_(source) {}

  // Item `at` of the source (indices ascending) taken as `value`.
  void keep(qsizetype at, const T& value) {
    if (shared_) {
      if (at == count_ && at < source_.size() && value == source_[at]) {
        ++count_;
        return;
      }
      own_ = source_.first(count_);
      own_.reserve(source_.size());
      shared_ = false;
    }
    own_.append(value);
  }
  qsizetype size() const { return shared_ ? count_ : own_.size(); }
  bool isEmpty() const { return size() == 0; }

  QList<T> take() {
    if (!shared_) return std::move(own_);
    return count_ == source_.size() ? source_ : source_.first(count_);
  }

 private:
  const QList<T>& source_;
  QList<T> own_;
  qsizetype count_ = 0;
  bool shared_ = true;
};

}  // namespace skylark
