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

struct AddressSnapshot::Entry {
  qint64 rank;
  QString mail;
  AddressPtr record;
  qsizetype from = -1;  // its place in the previous snapshot when it is the same record
};

namespace {

bool before(qint64 rankA, const QString& mailA, qint64 rankB, const QString& mailB) {
  if (rankA != rankB) return rankA > rankB;
  return mailA < mailB;
}

}  // namespace

void AddressSnapshot::fill(AddressSnapshot& s, std::vector<Entry>& ordered, const AddressSnapshot* previous) {
  s.records_.reserve(qsizetype(ordered.size()));
  s.mails_.reserve(qsizetype(ordered.size()));
  s.ranks_.reserve(ordered.size());
  s.byMail_.reserve(qsizetype(ordered.size()));
  s.starts_.reserve(ordered.size() * FieldCount + 1);
  s.keyText_.reserve(previous ? previous->keyText_.size() + previous->keyText_.size() / 8 : ordered.size() * 96);
  const bool inverted = ModelServices::prefs()->PrefUseInvertedAddresses();
  for (Entry& k : ordered) {
    s.maxRank_ = std::max(s.maxRank_, k.rank);
    s.byMail_.insert(k.mail, s.records_.size());
    if (previous && k.from >= 0) {
      // The same record: its key is copied as it stands.
      const size_t from = size_t(k.from) * FieldCount;
      const quint32 begin = previous->starts_[from], shift = quint32(s.keyText_.size()) - begin;
      for (size_t f = 0; f < FieldCount; ++f) s.starts_.push_back(previous->starts_[from + f] + shift);
      s.keyText_.insert(s.keyText_.end(), previous->keyText_.begin() + begin, previous->keyText_.begin() + previous->starts_[from + FieldCount]);
    } else {
      appendKey(s.keyText_, s.starts_, k.mail, *k.record, inverted);
    }
    s.ranks_.push_back(k.rank);
    s.mails_.append(std::move(k.mail));
    s.records_.append(std::move(k.record));
  }
  s.starts_.push_back(quint32(s.keyText_.size()));
}

void AddressSnapshot::setGroups(QList<GroupPtr> groups) {
  std::sort(groups.begin(), groups.end(), [](const GroupPtr& a, const GroupPtr& b) {
    return (a ? a->idx().value_or(QString()) : QString()) < (b ? b->idx().value_or(QString()) : QString());
  });
  for (GroupPtr& g : groups) {
    if (!g || !g->idx()) continue;
    byIdx_.insert(*g->idx(), groups_.size());
    groups_.append(std::move(g));
  }
}

std::shared_ptr<const AddressSnapshot> AddressSnapshot::build(quint64 generation, QList<AddressPtr> records, QList<GroupPtr> groups,
                                                              const AddressSnapshot* previous) {
  auto s = std::make_shared<AddressSnapshot>();
  s->generation_ = generation;
  std::vector<Entry> ordered;
  ordered.reserve(size_t(records.size()));
  for (AddressPtr& r : records) {
    if (!r) continue;
    QString mail = r->mail().value_or(QString());
    if (mail.isEmpty()) continue;
    qsizetype from = -1;
    if (previous) {
      const auto known = previous->byMail_.constFind(mail);
      if (known != previous->byMail_.cend() && previous->records_.at(*known) == r) from = *known;
    }
    ordered.push_back({r->rank(), std::move(mail), std::move(r), from});
  }
  const auto order = [](const Entry& a, const Entry& b) { return before(a.rank, a.mail, b.rank, b.mail); };
  // Rows read in the table's order of rank and mail need no sort.
  if (!std::is_sorted(ordered.begin(), ordered.end(), order)) std::sort(ordered.begin(), ordered.end(), order);
  fill(*s, ordered, previous);
  s->setGroups(std::move(groups));
  return s;
}

std::shared_ptr<const AddressSnapshot> AddressSnapshot::update(quint64 generation, const AddressSnapshot& previous, const QStringList& touched,
                                                               QList<AddressPtr> changed, QList<GroupPtr> groups) {
  auto s = std::make_shared<AddressSnapshot>();
  s->generation_ = generation;
  std::vector<char> dropped(size_t(previous.records_.size()), 0);
  for (const QString& mail : touched) {
    const auto known = previous.byMail_.constFind(mail);
    if (known != previous.byMail_.cend()) dropped[size_t(*known)] = 1;
  }
  std::vector<Entry> fresh;
  fresh.reserve(size_t(changed.size()));
  for (AddressPtr& r : changed) {
    if (!r) continue;
    QString mail = r->mail().value_or(QString());
    if (mail.isEmpty()) continue;
    fresh.push_back({r->rank(), std::move(mail), std::move(r), -1});
  }
  std::sort(fresh.begin(), fresh.end(), [](const Entry& a, const Entry& b) { return before(a.rank, a.mail, b.rank, b.mail); });
  std::vector<Entry> ordered;
  ordered.reserve(previous.records_.size() + fresh.size());
  auto next = fresh.begin();
  for (qsizetype i = 0; i < previous.records_.size(); ++i) {
    if (dropped[size_t(i)]) continue;
    const QString& mail = previous.mails_.at(i);
    const qint64 rank = previous.ranks_[size_t(i)];
    while (next != fresh.end() && before(next->rank, next->mail, rank, mail)) ordered.push_back(std::move(*next++));
    ordered.push_back({rank, mail, previous.records_.at(i), i});
  }
  while (next != fresh.end()) ordered.push_back(std::move(*next++));
  fill(*s, ordered, &previous);
  s->setGroups(std::move(groups));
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
