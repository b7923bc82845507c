// One published state of the address store: every address in rank order with a look-up by mail,
// and the groups. Built whole on the store's writer queue from committed rows and never changed
// after it is published, so any thread reads it without a lock or a wait.
#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

#include "model/ModelServices.h"

namespace skylark {

class GroupModel;
using GroupPtr = std::shared_ptr<GroupModel>;

class AddressSnapshot {
 public:
  // The fields the searches compare, lower-cased once when the snapshot is built: a keystroke
  // then compares text and never reaches into a record.
  enum Field { Mail, First, Last, Full, Company, Nickname, Domain, FieldCount };
  struct Key {
    QString text;                     // the fields one after another
    quint32 start[FieldCount + 1]{};  // where each field begins; the last entry is the end
    QStringView field(Field f) const { return QStringView(text).mid(start[f], start[f + 1] - start[f]); }
  };

  // The state before the first load: no address, generation 0.
  static std::shared_ptr<const AddressSnapshot> empty();
  // Orders the records (highest rank first, equal ranks by mail) so every build of the same rows
  // is the same; records without mail are left out.
  // `previous`, when given, lends the keys of the records it holds unchanged (the same object).
  static std::shared_ptr<const AddressSnapshot> build(quint64 generation, QList<AddressPtr> records, QList<GroupPtr> groups,
                                                      const AddressSnapshot* previous = nullptr);

  quint64 generation() const { return generation_; }
  const QList<AddressPtr>& records() const { return records_; }
  // The search key of records()[i].
  const std::vector<Key>& keys() const { return keys_; }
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
  std::vector<Key> keys_;
  QHash<QString, qsizetype> byMail_;
  QList<GroupPtr> groups_;
  QHash<QString, qsizetype> byIdx_;
  qint64 maxRank_ = 0;
};

using AddressSnapshotPtr = std::shared_ptr<const AddressSnapshot>;

}  // namespace skylark
