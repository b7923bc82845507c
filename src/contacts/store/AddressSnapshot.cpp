#include "contacts/store/AddressSnapshot.h"

#include <algorithm>

#include "model/AddressModel.h"
#include "model/GroupModel.h"

namespace skylark {

namespace {

// The full name as AddressModel::fullName makes it, with the preference read once per build.
QString fullNameOf(const QString& first, const QString& last, bool inverted) {
  if (first.isEmpty()) return last.trimmed();
  if (last.isEmpty()) return first.trimmed();
  return (inverted ? last + QLatin1Char(' ') + first : first + QLatin1Char(' ') + last).trimmed();
}

AddressSnapshot::Key keyOf(const QString& mail, AddressModel& a, bool inverted) {
  AddressSnapshot::Key key;
  const QString first = a.firstName().value_or(QString()), last = a.lastName().value_or(QString());
  const QString fields[AddressSnapshot::FieldCount] = {mail, first, last, fullNameOf(first, last, inverted), a.company(), a.nickname(), a.domain()};
  qsizetype length = 0;
  for (const QString& f : fields) length += f.size();
  key.text.reserve(length);
  for (int i = 0; i < AddressSnapshot::FieldCount; ++i) {
    key.start[i] = quint32(key.text.size());
    key.text += fields[i];
  }
  key.start[AddressSnapshot::FieldCount] = quint32(key.text.size());
  // Lower case as the searches compare it; the lengths do not change for the text of names and
  // mails, and where they would the key is made field by field.
  QString lowered = key.text.toLower();
  if (lowered.size() == key.text.size()) {
    key.text = std::move(lowered);
    return key;
  }
  key.text.clear();
  for (int i = 0; i < AddressSnapshot::FieldCount; ++i) {
    key.start[i] = quint32(key.text.size());
    key.text += fields[i].toLower();
  }
  key.start[AddressSnapshot::FieldCount] = quint32(key.text.size());
  return key;
}

}  // namespace

std::shared_ptr<const AddressSnapshot> AddressSnapshot::empty() {
  static const auto none = std::make_shared<const AddressSnapshot>();
  return none;
}

std::shared_ptr<const AddressSnapshot> AddressSnapshot::build(quint64 generation, QList<AddressPtr> records, QList<GroupPtr> groups,
                                                              const AddressSnapshot* previous) {
  auto s = std::make_shared<AddressSnapshot>();
  s->generation_ = generation;
  struct Keyed {
    qint64 rank;
    QString mail;
    AddressPtr record;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(size_t(records.size()));
  for (AddressPtr& r : records) {
    if (!r) continue;
    QString mail = r->mail().value_or(QString());
    if (mail.isEmpty()) continue;
    keyed.push_back({r->rank(), std::move(mail), std::move(r)});
  }
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.rank != b.rank) return a.rank > b.rank;
    return a.mail < b.mail;
  });
  s->records_.reserve(qsizetype(keyed.size()));
  s->byMail_.reserve(qsizetype(keyed.size()));
  s->keys_.reserve(keyed.size());
  const bool inverted = ModelServices::prefs()->PrefUseInvertedAddresses();
  for (Keyed& k : keyed) {
    s->maxRank_ = std::max(s->maxRank_, k.rank);
    s->byMail_.insert(k.mail, s->records_.size());
    const auto known = previous ? previous->byMail_.constFind(k.mail) : QHash<QString, qsizetype>::const_iterator();
    if (previous && known != previous->byMail_.cend() && previous->records_.at(*known) == k.record)
      s->keys_.push_back(previous->keys_[size_t(*known)]);
    else
      s->keys_.push_back(keyOf(k.mail, *k.record, inverted));
    s->records_.append(std::move(k.record));
  }
  std::sort(groups.begin(), groups.end(), [](const GroupPtr& a, const GroupPtr& b) {
    return (a ? a->idx().value_or(QString()) : QString()) < (b ? b->idx().value_or(QString()) : QString());
  });
  for (GroupPtr& g : groups) {
    if (!g || !g->idx()) continue;
    s->byIdx_.insert(*g->idx(), s->groups_.size());
    s->groups_.append(std::move(g));
  }
  return s;
}

AddressPtr AddressSnapshot::at(const QString& mail) const {
  const auto it = byMail_.constFind(mail);
  return it == byMail_.cend() ? nullptr : records_.at(*it);
}

GroupPtr AddressSnapshot::groupAt(const QString& idx) const {
  const auto it = byIdx_.constFind(idx);
  return it == byIdx_.cend() ? nullptr : groups_.at(*it);
}

}  // namespace skylark
