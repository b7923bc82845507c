// A rule's ordered list of conditions or of actions: items told apart by uid (no two alike), a
// weak link to the owning rule set on the list and on every item, and snapshots for the readers
// on other threads while the editor changes the list.
#pragma once

#include <QList>

#include <memory>
#include <mutex>

namespace skylark {

class RulesModel;

template <class T>
class RuleItemList {
 public:
  using Ptr = std::shared_ptr<T>;

  std::shared_ptr<RulesModel> rule() const {
    std::lock_guard lock(mutex_);
    return rule_.lock();
  }
  void setRule(const std::shared_ptr<RulesModel>& rule) {
    QList<Ptr> all;
    {
      std::lock_guard lock(mutex_);
      rule_ = rule;
      all = data_;
    }
    for (const Ptr& item : all) item->setRule(rule);
  }
  QList<Ptr> GetData() const {
    std::lock_guard lock(mutex_);
    return data_;
  }
  qsizetype indexOf(const T& item) const {
    std::lock_guard lock(mutex_);
    return indexLocked(item);
  }
  void ReloadTable(const QList<Ptr>& items) {
    std::lock_guard lock(mutex_);
    data_ = items;
  }

 protected:
  // Each false when nothing changed: none given, a uid already listed (add), not listed (the others).
  bool add(const Ptr& item) {
    if (!item) return false;
    std::lock_guard lock(mutex_);
    if (indexLocked(*item) >= 0) return false;
    data_ << item;
    return true;
  }
  bool remove(const Ptr& item) {
    if (!item) return false;
    std::lock_guard lock(mutex_);
    const qsizetype i = indexLocked(*item);
    if (i < 0) return false;
    data_.removeAt(i);
    return true;
  }
  bool update(const Ptr& item) {
    if (!item) return false;
    std::lock_guard lock(mutex_);
    const qsizetype i = indexLocked(*item);
    if (i < 0) return false;
    data_[i] = item;
    return true;
  }
  void adopt(const std::shared_ptr<RulesModel>& rule, QList<Ptr> items) {
    std::lock_guard lock(mutex_);
    rule_ = rule;
    data_ = std::move(items);
  }

 private:
  qsizetype indexLocked(const T& item) const {
    for (qsizetype i = 0; i < data_.size(); ++i)
      if (data_[i]->uid() == item.uid()) return i;
    return -1;
  }
  mutable std::mutex mutex_;
  std::weak_ptr<RulesModel> rule_;
  QList<Ptr> data_;
};

}  // namespace skylark
