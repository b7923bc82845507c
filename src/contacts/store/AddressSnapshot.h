// One published state of the address store: every address in rank order with a look-up by mail,
// and the groups. Made on the store's writer queue from committed rows (whole at loading, from the
// previous state after a write batch) and never changed after it is published, so any thread
// reads it without a lock or a wait.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "model/ModelServices.h"

namespace skylark {

class GroupModel;
using GroupPtr = std::shared_ptr<GroupModel>;

class AddressSnapshot {
 public:
  // The fields the searches compare, lower-cased once when the snapshot is built and kept one
  // after another in one buffer for all records: a keystroke then walks contiguous text and
  // never reaches into a record.
  enum Field { Mail, First, Last, Full, Company, Nickname, Domain, FieldCount };

  // The letter case the keys are kept in, one character for one, so the typed text is compared
  // in the same form.
  static QString lowerCase(QStringView text);
  // The comparisons of a keystroke; the first character is checked before anything is called.
  static bool begins(QStringView field, QStringView t) {
    return field.size() >= t.size() && (t.isEmpty() || (field.front() == t.front() && field.startsWith(t)));
  }
  static bool holds(QStringView field, QStringView t) {
    if (t.isEmpty()) return true;
    const char16_t c = t.front().unicode();
    const char16_t* p = reinterpret_cast<const char16_t*>(field.data());
    for (qsizetype i = 0, last = field.size() - t.size(); i <= last; ++i) {
      if (p[i] == c && field.sliced(i, t.size()) == t) return true;
    }
    return false;
  }

  // The state before the first load: no address, generation 0.
  static std::shared_ptr<const AddressSnapshot> empty();
  // Orders the records (highest rank first, equal ranks by mail) so every build of the same rows
  // is the same; records without mail are left out.
  // `previous`, when given, lends the keys of the records it holds unchanged (the same object).
  static std::shared_ptr<const AddressSnapshot> build(quint64 generation, QList<AddressPtr> records, QList<GroupPtr> groups,
                                                      const AddressSnapshot* previous = nullptr);

  // `previous` with the addresses of `touched` replaced by `changed` (their records after a write
  // batch; a touched mail without a record here is gone). The other records keep their order and
  // keys, so a batch costs its own rows and one pass over the rest, not a sort of the whole store.
  static std::shared_ptr<const AddressSnapshot> update(quint64 generation, const AddressSnapshot& previous, const QStringList& touched,
                                                       QList<AddressPtr> changed, QList<GroupPtr> groups);

  quint64 generation() const { return generation_; }
  const QList<AddressPtr>& records() const { return records_; }
  // The lower-cased field `f` of records()[i].
  QStringView field(qsizetype i, Field f) const {
    const size_t at = size_t(i) * FieldCount + size_t(f);
    return QStringView(keyText_.data() + starts_[at], qsizetype(starts_[at + 1] - starts_[at]));
  }
  // Every group the store holds; completion offers only those with members.
  const QList<GroupPtr>& groups() const { return groups_; }
  // The record whose stored mail is exactly `mail`; null when none.
  AddressPtr at(const QString& mail) const;
  GroupPtr groupAt(const QString& idx) const;
  qint64 maxRank() const { return maxRank_; }
  qsizetype size() const { return records_.size(); }

 private:
  struct Entry;
  static void fill(AddressSnapshot& s, std::vector<Entry>& ordered, const AddressSnapshot* previous);
  void setGroups(QList<GroupPtr> groups);

  quint64 generation_ = 0;
  QStringList mails_;           // of records_, as the order compares them
  std::vector<qint64> ranks_;   // of records_
  QList<AddressPtr> records_;
  std::vector<char16_t> keyText_;
  std::vector<quint32> starts_;  // FieldCount per record, then the end
  QHash<QString, qsizetype> byMail_;
  QList<GroupPtr> groups_;
  QHash<QString, qsizetype> byIdx_;
  qint64 maxRank_ = 0;
};

using AddressSnapshotPtr = std::shared_ptr<const AddressSnapshot>;

}  // namespace skylark
