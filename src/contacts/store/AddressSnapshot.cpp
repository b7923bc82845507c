#include "contacts/store/AddressSnapshot.h"

#include <algorithm>

#include "model/AddressModel.h"
#include "model/GroupModel.h"

namespace skylark {

std::shared_ptr<const AddressSnapshot> AddressSnapshot::empty() {
  static const auto none = std::make_shared<const AddressSnapshot>();
  return none;
}

std::shared_ptr<const AddressSnapshot> AddressSnapshot::build(quint64 generation, QList<AddressPtr> records, QList<GroupPtr> groups) {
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
  for (Keyed& k : keyed) {
    s->maxRank_ = std::max(s->maxRank_, k.rank);
    s->byMail_.insert(k.mail, s->records_.size());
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
