#include "contacts/store/AddressSnapshot.h"

#include <algorithm>

#include "model/AddressModel.h"
#include "model/GroupModel.h"

namespace skylark {

namespace {

char16_t lowerChar(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
  return char16_t(QChar::toLower(c));
}

void appendLower(std::vector<char16_t>& out, QStringView text) {
  for (const QChar c : text) out.push_back(lowerChar(c.unicode()));
}

// Appends the record's fields to the key buffer; the full name as AddressModel::fullName makes
// it, with the preference read once per build.
void appendKey(std::vector<char16_t>& text, std::vector<quint32>& starts, const QString& mail, AddressModel& a, bool inverted) {
  const QString first = a.firstName().value_or(QString()), last = a.lastName().value_or(QString());
  const auto mark = [&] { starts.push_back(quint32(text.size())); };
  mark();
  appendLower(text, mail);
  mark();
  appendLower(text, first);
  mark();
  appendLower(text, last);
  mark();
  if (first.isEmpty()) {
    appendLower(text, QStringView(last).trimmed());
  } else if (last.isEmpty()) {
    appendLower(text, QStringView(first).trimmed());
  } else {
    const QString full = (inverted ? last + QLatin1Char(' ') + first : first + QLatin1Char(' ') + last).trimmed();
    appendLower(text, full);
  }
  mark();
  appendLower(text, a.company());
  mark();
  appendLower(text, a.nickname());
  mark();
  appendLower(text, a.domain());
}

}  // namespace

QString AddressSnapshot::lowerCase(QStringView text) {
  QString out(text.size(), Qt::Uninitialized);
  char16_t* d = reinterpret_cast<char16_t*>(out.data());
  for (const QChar c : text) *d++ = lowerChar(c.unicode());
  return out;
}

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
    qsizetype from = -1;  // its place in `previous` when it is the same record
  };
  const auto before = [](const Keyed& a, const Keyed& b) {
    if (a.rank != b.rank) return a.rank > b.rank;
    return a.mail < b.mail;
  };
  // Records that `previous` holds unchanged keep their order there (published records never
  // change, so the same object has the same rank and mail); only the others are sorted, and the
  // two runs merged. A write batch so costs its own rows, not a sort of the whole store.
  std::vector<char> kept(previous ? size_t(previous->records_.size()) : 0, 0);
  std::vector<Keyed> fresh;
  fresh.reserve(previous ? 64 : size_t(records.size()));
  for (AddressPtr& r : records) {
    if (!r) continue;
    if (previous) {
      const auto known = previous->byMail_.constFind(r->mail().value_or(QString()));
      if (known != previous->byMail_.cend() && previous->records_.at(*known) == r) {
        kept[size_t(*known)] = 1;
        continue;
      }
    }
    QString mail = r->mail().value_or(QString());
    if (mail.isEmpty()) continue;
    fresh.push_back({r->rank(), std::move(mail), std::move(r)});
  }
  std::sort(fresh.begin(), fresh.end(), before);
  std::vector<Keyed> keyed;
  if (!previous) {
    keyed = std::move(fresh);
  } else {
    keyed.reserve(kept.size() + fresh.size());
    auto next = fresh.begin();
    for (qsizetype i = 0; i < previous->records_.size(); ++i) {
      if (!kept[size_t(i)]) continue;
      const AddressPtr& r = previous->records_.at(i);
      Keyed old{r->rank(), r->mail().value_or(QString()), r, i};
      while (next != fresh.end() && before(*next, old)) keyed.push_back(std::move(*next++));
      keyed.push_back(std::move(old));
    }
    while (next != fresh.end()) keyed.push_back(std::move(*next++));
  }
  s->records_.reserve(qsizetype(keyed.size()));
  s->byMail_.reserve(qsizetype(keyed.size()));
  s->starts_.reserve(keyed.size() * FieldCount + 1);
  s->keyText_.reserve(previous ? previous->keyText_.size() + previous->keyText_.size() / 8 : keyed.size() * 96);
  const bool inverted = ModelServices::prefs()->PrefUseInvertedAddresses();
  for (Keyed& k : keyed) {
    s->maxRank_ = std::max(s->maxRank_, k.rank);
    s->byMail_.insert(k.mail, s->records_.size());
    if (k.from >= 0) {
      // The same record: its key is copied as it stands.
      const size_t from = size_t(k.from) * FieldCount;
      const quint32 begin = previous->starts_[from], shift = quint32(s->keyText_.size()) - begin;
      for (size_t f = 0; f < FieldCount; ++f) s->starts_.push_back(previous->starts_[from + f] + shift);
      s->keyText_.insert(s->keyText_.end(), previous->keyText_.begin() + begin, previous->keyText_.begin() + previous->starts_[from + FieldCount]);
    } else {
      appendKey(s->keyText_, s->starts_, k.mail, *k.record, inverted);
    }
    s->records_.append(std::move(k.record));
  }
  s->starts_.push_back(quint32(s->keyText_.size()));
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
