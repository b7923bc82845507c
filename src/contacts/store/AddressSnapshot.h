// One published state of the address store: every address in rank order with a look-up by mail,
// and the groups. Built whole on the store's writer queue from committed rows and never changed
// after it is published, so any thread reads it without a lock or a wait.
#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <memory>

#include "model/ModelServices.h"

namespace skylark {

class GroupModel;
using GroupPtr = std::shared_ptr<GroupModel>;

class AddressSnapshot {
 public:
  // The state before the first load: no address, generation 0.
  static std::shared_ptr<const AddressSnapshot> empty();
  // Orders the records (highest rank first, equal ranks by mail) so every build of the same rows
  // is the same; records without mail are left out.
  static std::shared_ptr<const AddressSnapshot> build(quint64 generation, QList<AddressPtr> records, QList<GroupPtr> groups);

  quint64 generation() const { return generation_; }
  const QList<AddressPtr>& records() const { return records_; }
  // Every group the store holds; completion offers only those with members.
  const QList<GroupPtr>& groups() const { return groups_; }
  // The record whose stored mail is exactly `mail`; null when none.
  AddressPtr at(const QString& mail) const;
  GroupPtr groupAt(const QString& idx) const;
  qint64 maxRank() const { return maxRank_; }
  qsizetype size() const { return records_.size(); }

 private:
  quint64 generation_ = 0;
  QList<AddressPtr> records_;
  QHash<QString, qsizetype> byMail_;
  QList<GroupPtr> groups_;
  QHash<QString, qsizetype> byIdx_;
  qint64 maxRank_ = 0;
};

using AddressSnapshotPtr = std::shared_ptr<const AddressSnapshot>;

}  // namespace skylark
