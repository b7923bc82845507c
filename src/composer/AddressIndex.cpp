/*
 * Answers address completions from tables computed once over a snapshot. The build reads records
 * in rank order, so a record's number is also its rank and the record lists come out sorted by it.
 * A text of one or two characters reads a ready list; a longer one merges name prefix hits with
 * mail substring hits by record number. The keeper builds on a worker, swaps the result in on the
 * main queue, and asks the index only while its generation equals that of the source's latest
 * snapshot.
 */
#include "composer/AddressIndex.h"

#include <algorithm>
#include <limits>

#include "core/KScheduler.h"
#include "model/GroupModel.h"

namespace skylark {

// The low 16 bits hold the first character, the high 16 the second, or zero for a one-character
// text. One-character slots come first: "a" is slot 97, "ab" is 128 + 97 * 128 + 98 = 12642. In
// the hash, this form makes an empty list for a new key.
std::vector<qint32>* AddressIndex::shortHits(quint32 key) {
  const quint32 a = key & 0xFFFF, b = key >> 16;
  if (a < kAscii && b < kAscii) return &denseShort_[b == 0 ? a : kAscii + a * kAscii + b];
  return &otherShort_[key];
}

// A finished index is shared as const, so a lookup adds nothing: a key the hash lacks gives null,
// which complete() takes as no hits.
const std::vector<qint32>* AddressIndex::shortHits(quint32 key) const {
  const quint32 a = key & 0xFFFF, b = key >> 16;
  if (a < kAscii && b < kAscii) return &denseShort_[b == 0 ? a : kAscii + a * kAscii + b];
  const auto found = otherShort_.find(key);
  return found == otherShort_.end() ? nullptr : &found->second;
}

std::shared_ptr<const AddressIndex> AddressIndex::build(AddressSnapshotPtr snapshot) {
  auto index = std::shared_ptr<AddressIndex>(new AddressIndex);
  index->snapshot_ = snapshot ? std::move(snapshot) : AddressSnapshot::empty();
  const AddressSnapshot& s = *index->snapshot_;
  using S = AddressSnapshot;
  const qsizetype n = s.size();
  constexpr quint32 kTrigrams = kSymbols * kSymbols * kSymbols;
  index->denseShort_.resize(kAscii + kAscii * kAscii);
  // These are views into the snapshot's text, not copies; the index holds snapshot_ for as long as
  // it holds them.
  std::vector<NameKey> names;
  names.reserve(size_t(n) * 3);
  // Each record counts once per key: the stamp says which record saw a key last.
  std::vector<quint32> shortStamp(kAscii + kAscii * kAscii, 0);
  // Stamps hold the record number plus one, so that zero can mean "not seen yet" even for record
  // 0.
  std::vector<quint32> trigramStamp(kTrigrams, 0);
  std::vector<quint32> counts(kTrigrams + 1, 0);
  std::vector<quint32> otherKeys;
  // Records come in rank order, so the first kShortHits with a key are its best and later ones are
  // dropped. The slot formula must stay equal to the one in shortHits().
  const auto addShort = [&](quint32 key, qint32 record) {
    const quint32 a = key & 0xFFFF, b = key >> 16;
    if (a < kAscii && b < kAscii) {
      const quint32 slot = b == 0 ? a : kAscii + a * kAscii + b;
      if (shortStamp[slot] == quint32(record) + 1) return;
      shortStamp[slot] = quint32(record) + 1;
      std::vector<qint32>& hits = index->denseShort_[slot];
      if (qsizetype(hits.size()) < kShortHits) hits.push_back(record);
      return;
    }
    otherKeys.push_back(key);
  };
  for (qsizetype i = 0; i < n; ++i) {
    const qint32 r = qint32(i);
    const QStringView mail = s.field(i, S::Mail);
    const char16_t* m = reinterpret_cast<const char16_t*>(mail.data());
    const qsizetype len = mail.size();
    otherKeys.clear();
    bool unusual = false;
    for (qsizetype k = 0; k < len; ++k) {
      unusual |= !common(m[k]);
      addShort(quint32(m[k]), r);
      // Keys are taken at every position, so a short text matches anywhere in a mail; names below
      // give only their first one or two characters, so they match by prefix.
      if (k + 1 < len) addShort(quint32(m[k]) | quint32(m[k + 1]) << 16, r);
      if (k + 2 < len && common(m[k]) && common(m[k + 1]) && common(m[k + 2])) {
        const quint32 g = trigram(m + k);
        if (trigramStamp[g] != quint32(r) + 1) {
          trigramStamp[g] = quint32(r) + 1;
          ++counts[g];
        }
      }
    }
    if (unusual) index->unusualMails_.push_back(r);
    for (const S::Field f : {S::First, S::Last, S::Full, S::Company, S::Nickname}) {
      const QStringView name = s.field(i, f);
      if (name.isEmpty()) continue;
      names.push_back({name, r});
      addShort(shortKey(name.first(1)), r);
      if (name.size() > 1) addShort(shortKey(name.first(2)), r);
    }
    // The few keys outside the dense table, once each.
    std::sort(otherKeys.begin(), otherKeys.end());
    otherKeys.erase(std::unique(otherKeys.begin(), otherKeys.end()), otherKeys.end());
    for (const quint32 key : otherKeys) {
      std::vector<qint32>& hits = index->otherShort_[key];
      if (qsizetype(hits.size()) < kShortHits) hits.push_back(r);
    }
  }
  // The trigram postings, counted above and now filled in record order.
  index->trigramStarts_.resize(kTrigrams + 1);
  // A running sum turns counts into start positions: counts 2, 0, 3 give starts 0, 2, 2 and the
  // closing 5, so the size of a trigram's list is the next start minus its own.
  quint32 total = 0;
  for (quint32 g = 0; g < kTrigrams; ++g) {
    index->trigramStarts_[g] = total;
    total += counts[g];
  }
  index->trigramStarts_[kTrigrams] = total;
  index->postings_.resize(total);
  std::vector<quint32> cursor(index->trigramStarts_.begin(), index->trigramStarts_.end() - 1);
  // Without this reset, a trigram held by a single record would still carry that record's stamp,
  // and its posting would never be written.
  std::fill(trigramStamp.begin(), trigramStamp.end(), 0);
  for (qsizetype i = 0; i < n; ++i) {
    const QStringView mail = s.field(i, S::Mail);
    const char16_t* m = reinterpret_cast<const char16_t*>(mail.data());
    for (qsizetype k = 0; k + 2 < mail.size(); ++k) {
      // This test and the stamp must pick exactly what the first pass counted, or a cursor would
      // run into the next trigram's postings.
      if (!common(m[k]) || !common(m[k + 1]) || !common(m[k + 2])) continue;
      const quint32 g = trigram(m + k);
      if (trigramStamp[g] == quint32(i) + 1) continue;
      trigramStamp[g] = quint32(i) + 1;
      index->postings_[cursor[g]++] = qint32(i);
    }
  }
  // Equal texts become neighbours with their records ascending, which the grouping below and the
  // early break in complete() both need.
  std::sort(names.begin(), names.end(), [](const NameKey& a, const NameKey& b) {
    const int c = a.text.compare(b.text);
    return c < 0 || (c == 0 && a.record < b.record);
  });
  for (const NameKey& k : names) {
    if (index->nameTexts_.empty() || index->nameTexts_.back() != k.text) {
      index->nameTexts_.push_back(k.text);
      index->nameStarts_.push_back(quint32(index->nameRecords_.size()));
    } else if (index->nameRecords_.back() == k.record) {
      continue;  // the same text in two fields of one record
    }
    index->nameRecords_.push_back(k.record);
  }
  // The closing entry lets the last text read its end from nameStarts_[k + 1] like the others.
  index->nameStarts_.push_back(quint32(index->nameRecords_.size()));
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

// The limit holds for addresses only; matching groups are appended after them, however many there
// are. Blank text or a limit of zero gives an empty answer.
AddressCompletion AddressIndex::complete(const QString& text, qsizetype limit) const {
  AddressCompletion out;
  const QString lowered = AddressSnapshot::lowerCase(text.trimmed());
  const QStringView t(lowered);
  if (t.isEmpty() || limit <= 0) return out;
  // The snapshot makes a record when one is asked for: only the hundred answered are made.
  if (t.size() <= 2) {
    if (const std::vector<qint32>* hits = shortHits(shortKey(t)))
      for (const qint32 r : *hits) {
        if (out.addresses.size() >= limit) break;
        out.addresses << snapshot_->record(r);
      }
    appendGroups(t, out);
    return out;
  }
  // The best records one of whose names begins with the text, in rank order: each name text
  // that begins with it gives its records until they rank below the best `limit` found so far.
  std::vector<qint32> named;
  named.reserve(size_t(limit) + 1);
  // In sorted order the texts beginning with t stand together, starting at the first one not less
  // than t.
  auto it = std::lower_bound(nameTexts_.begin(), nameTexts_.end(), t, [](QStringView k, QStringView v) { return k.compare(v) < 0; });
  for (; it != nameTexts_.end() && it->startsWith(t); ++it) {
    const size_t k = size_t(it - nameTexts_.begin());
    for (quint32 at = nameStarts_[k]; at < nameStarts_[k + 1]; ++at) {
      const qint32 r = nameRecords_[at];
      // With limit 3 and 2, 5, 9 found, a text with records 4 and 12 puts in 4, drops 9, then
      // stops at 12, since its later records rank lower still.
      if (qsizetype(named.size()) >= limit && r > named.back()) break;
      const auto place = std::lower_bound(named.begin(), named.end(), r);
      if (place != named.end() && *place == r) continue;
      named.insert(place, r);
      if (qsizetype(named.size()) > limit) named.pop_back();
    }
  }
  // The records whose mail may hold the text: those of its rarest trigram, or of the mails with
  // an uncommon character when the text has one. Each is checked against the text itself.
  const char16_t* tp = reinterpret_cast<const char16_t*>(t.data());
  const bool ascii = std::all_of(tp, tp + t.size(), [](char16_t c) { return common(c); });
  const qint32* from = nullptr;
  const qint32* to = nullptr;
  // A mail that holds the text holds all its trigrams, so the shortest list is enough: with lists
  // of 40, 3 and 900 only 3 mails are checked. The text has at least three characters here, so
  // bestSize is always set.
  if (ascii) {
    quint32 best = 0, bestSize = std::numeric_limits<quint32>::max();
    for (qsizetype k = 0; k + 2 < t.size(); ++k) {
      const quint32 g = trigram(tp + k);
      const quint32 size = trigramStarts_[g + 1] - trigramStarts_[g];
      if (size < bestSize) best = g, bestSize = size;
    }
    from = postings_.data() + trigramStarts_[best];
    to = from + bestSize;
  } else {
    from = unusualMails_.data();
    to = from + unusualMails_.size();
  }
  const auto nextMailHit = [&]() -> qint32 {
    for (; from < to; ++from)
      if (AddressSnapshot::holds(snapshot_->field(*from, AddressSnapshot::Mail), t)) return *from++;
    return -1;
  };
  qint32 mailHit = nextMailHit();
  size_t nameAt = 0;
  // Merges two ascending lists, taking a record found in both once: mail hits 2, 7 and name hits
  // 2, 4 give 2, 4, 7. Mail candidates are checked only as the merge needs them.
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
    out.addresses << snapshot_->record(take);
  }
  appendGroups(t, out);
  return out;
}

// ---- Keeper ----

AddressIndexKeeper::AddressIndexKeeper(std::shared_ptr<AddressCompletionSource> source, std::shared_ptr<DispatchQueue> worker)
    : source_(std::move(source)), worker_(worker ? std::move(worker) : KScheduler::globalQueue(QueuePriority::Background)) {}

// The observer holds the keeper weakly, so the source does not keep it alive. It is registered
// before the first build, so a change during that build is noted.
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

// One build runs at a time. Changes that arrive meanwhile only set again_, so three of them lead
// to one further build, which takes the snapshot of that later moment.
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
      // building_ must be false by now, or this call would only set again_ once more and no build
      // would start.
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
