#include "composer/AddressIndex.h"

#include <algorithm>
#include <functional>

#include "core/KScheduler.h"
#include "model/GroupModel.h"

namespace skylark {

std::shared_ptr<const AddressIndex> AddressIndex::build(AddressSnapshotPtr snapshot) {
  auto index = std::shared_ptr<AddressIndex>(new AddressIndex);
  index->snapshot_ = snapshot ? std::move(snapshot) : AddressSnapshot::empty();
  const AddressSnapshot& s = *index->snapshot_;
  using S = AddressSnapshot;
  const qsizetype n = s.size();
  index->mailStarts_.reserve(size_t(n));
  index->names_.reserve(size_t(n) * 3);
  index->short_.reserve(1u << 16);
  std::vector<quint32> keys;
  for (qsizetype i = 0; i < n; ++i) {
    const QStringView mail = s.field(i, S::Mail);
    index->mailStarts_.push_back(qint32(index->mails_.size()));
    index->mails_.insert(index->mails_.end(), reinterpret_cast<const char16_t*>(mail.data()),
                         reinterpret_cast<const char16_t*>(mail.data()) + mail.size());
    index->mails_.push_back(0);
    // The one- and two-letter texts this record answers: every piece of its mail, and the
    // first letters of its names.
    keys.clear();
    for (qsizetype k = 0; k < mail.size(); ++k) {
      keys.push_back(shortKey(mail.sliced(k, 1)));
      if (k + 1 < mail.size()) keys.push_back(shortKey(mail.sliced(k, 2)));
    }
    for (const S::Field f : {S::First, S::Last, S::Full, S::Company, S::Nickname}) {
      const QStringView name = s.field(i, f);
      if (name.isEmpty()) continue;
      index->names_.push_back({name, qint32(i)});
      keys.push_back(shortKey(name.first(1)));
      if (name.size() > 1) keys.push_back(shortKey(name.first(2)));
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (const quint32 key : keys) {
      std::vector<qint32>& hits = index->short_[key];
      if (qsizetype(hits.size()) < kShortHits) hits.push_back(qint32(i));
    }
  }
  std::sort(index->names_.begin(), index->names_.end(), [](const NameKey& a, const NameKey& b) {
    return a.text < b.text || (a.text == b.text && a.record < b.record);
  });
  for (const GroupPtr& g : s.groups()) {
    const AddressList members = g ? g->addresses() : nullptr;
    if (members && !members->isEmpty()) index->groups_.emplace_back(S::lowerCase(g->name().value_or(QString())), g);
  }
  return index;
}

void AddressIndex::appendGroups(QStringView t, AddressCompletion& out) const {
  for (const auto& [name, group] : groups_)
    if (name.startsWith(t)) out.groups << group;
}

AddressCompletion AddressIndex::complete(const QString& text, qsizetype limit) const {
  AddressCompletion out;
  const QString lowered = AddressSnapshot::lowerCase(text.trimmed());
  const QStringView t(lowered);
  if (t.isEmpty() || t.contains(QChar(0)) || limit <= 0) return out;
  const QList<AddressPtr>& records = snapshot_->records();
  if (t.size() <= 2) {
    if (const auto found = short_.find(shortKey(t)); found != short_.end())
      for (const qint32 r : found->second) {
        if (out.addresses.size() >= limit) break;
        out.addresses << records[r];
      }
    appendGroups(t, out);
    return out;
  }
  // The records one of whose names begins with the text, in rank order.
  std::vector<qint32> named;
  auto it = std::lower_bound(names_.begin(), names_.end(), t, [](const NameKey& k, QStringView v) { return k.text < v; });
  for (; it != names_.end() && it->text.startsWith(t); ++it) named.push_back(it->record);
  std::sort(named.begin(), named.end());
  named.erase(std::unique(named.begin(), named.end()), named.end());
  // Merged in rank order with the records whose mail holds the text, found by one search over
  // all mails.
  const std::boyer_moore_horspool_searcher searcher(reinterpret_cast<const char16_t*>(t.data()),
                                                    reinterpret_cast<const char16_t*>(t.data()) + t.size());
  const char16_t* const begin = mails_.data();
  const char16_t* const end = begin + mails_.size();
  const char16_t* from = begin;
  const auto nextMailHit = [&]() -> qint32 {
    if (from >= end) return -1;
    const char16_t* at = std::search(from, end, searcher);
    if (at == end) {
      from = end;
      return -1;
    }
    const auto rec = std::upper_bound(mailStarts_.begin(), mailStarts_.end(), qint32(at - begin)) - mailStarts_.begin() - 1;
    // On past this record's mail: one hit per record.
    from = begin + (rec + 1 < qsizetype(mailStarts_.size()) ? mailStarts_[size_t(rec + 1)] : mails_.size());
    return qint32(rec);
  };
  qint32 mailHit = nextMailHit();
  size_t nameAt = 0;
  while (out.addresses.size() < limit) {
    const qint32 nameHit = nameAt < named.size() ? named[nameAt] : -1;
    if (mailHit < 0 && nameHit < 0) break;
    qint32 take;
    if (nameHit < 0 || (mailHit >= 0 && mailHit < nameHit)) {
      take = mailHit;
      mailHit = nextMailHit();
    } else {
      take = nameHit;
      ++nameAt;
      if (mailHit == nameHit) mailHit = nextMailHit();
    }
    out.addresses << records[take];
  }
  appendGroups(t, out);
  return out;
}

// ---- Keeper ----

AddressIndexKeeper::AddressIndexKeeper(std::shared_ptr<AddressCompletionSource> source, std::shared_ptr<DispatchQueue> worker)
    : source_(std::move(source)), worker_(worker ? std::move(worker) : KScheduler::globalQueue(QueuePriority::Background)) {}

std::shared_ptr<AddressIndexKeeper> AddressIndexKeeper::start(std::shared_ptr<AddressCompletionSource> source,
                                                             std::shared_ptr<DispatchQueue> worker) {
  auto keeper = std::shared_ptr<AddressIndexKeeper>(new AddressIndexKeeper(std::move(source), std::move(worker)));
  if (!keeper->source_) return keeper;
  std::weak_ptr<AddressIndexKeeper> weak = keeper;
  // The source calls on the main queue, at most once a second.
  keeper->source_->observeChanges([weak](quint64) {
    if (const auto self = weak.lock()) self->rebuild();
  });
  keeper->rebuild();
  return keeper;
}

void AddressIndexKeeper::rebuild() {
  if (building_) {
    again_ = true;
    return;
  }
  building_ = true;
  std::weak_ptr<AddressIndexKeeper> weak = weak_from_this();
  worker_->async([weak, snapshot = source_->snapshot()] {
    std::shared_ptr<const AddressIndex> built = AddressIndex::build(snapshot);
    KScheduler::mainQueue()->async([weak, built = std::move(built)] {
      const auto self = weak.lock();
      if (!self) return;
      self->current_ = built;
      ++self->builds_;
      self->building_ = false;
      if (std::exchange(self->again_, false)) self->rebuild();
    });
  });
}

AddressCompletion AddressIndexKeeper::complete(const QString& text) const {
  if (!source_) return {};
  const AddressSnapshotPtr latest = source_->snapshot();
  if (current_ && latest && current_->generation() == latest->generation()) return current_->complete(text);
  return latest ? AddressText::complete(*latest, text) : AddressCompletion{};
}

}  // namespace skylark
