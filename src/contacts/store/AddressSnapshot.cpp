/*
 * Packs address rows into shared column buffers and finds them again by mail. A record owns 17
 * entries of starts_: nine bound its eight texts, eight bound its seven keys. The append functions
 * write the first eight entries, then closeRecord must follow at once to add the full name, the
 * keys and the per-record columns. Builder collects rows, and its finish sorts and drops repeated
 * mails only when it has to; update instead merges sorted changes into block copies of an earlier
 * snapshot. Both fill the mail index and the groups before handing the result out as const.
 */
#include "contacts/store/AddressSnapshot.h"

#include <algorithm>
#include <numeric>

#include <QSet>
#include <QStringDecoder>

#include "model/AddressModel.h"
#include "model/GroupModel.h"

namespace skylark {

namespace {

// Works on single UTF-16 units, so a key has exactly the length of its text. Halves of a surrogate
// pair come back unchanged, so letters beyond the first 65,536 code points keep their case.
inline char16_t lowerChar(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
  return char16_t(QChar::toLower(c));
}

void appendText(TextBuffer& out, QStringView text) {
  const auto* p = reinterpret_cast<const char16_t*>(text.data());
  out.append(p, size_t(text.size()));
}

// UTF-8 straight into the buffer. The usual mail and name are ASCII, widened byte by byte; a
// text with any other byte goes through Qt's decoder (no string made per column).
void appendUtf8(TextBuffer& out, QByteArrayView utf8) {
  const size_t n = size_t(utf8.size());
  if (n == 0) return;
  const auto* in = reinterpret_cast<const unsigned char*>(utf8.data());
  unsigned char any = 0;
  for (size_t i = 0; i < n; ++i) any |= in[i];
  // The bytes were OR-ed together, so one high bit anywhere shows here: 0x41 | 0xC3 is 0xC3, and
  // the text takes the decoder's way.
  if (any < 0x80) {
    char16_t* to = out.grow(n);
    for (size_t i = 0; i < n; ++i) to[i] = char16_t(in[i]);
    return;
  }
  const size_t at = out.size();
  // A UTF-8 byte never makes more than one UTF-16 unit.
  out.resize(at + n);
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QChar* begin = reinterpret_cast<QChar*>(out.data() + at);
  QChar* end = decoder.appendToBuffer(begin, utf8);
  // Gives back the units the decoder did not need: "é" is two bytes but one unit, so one of the
  // two reserved places is dropped. Without this the next text would start after uncleared
  // characters.
  out.resize(at + size_t(end - begin));
}

// The order of a snapshot: higher rank first, then mail by code unit, case counting. Equal pairs
// give false both ways, which sorting requires and which lets Builder notice a repeated row as out
// of order.
bool before(qint64 rankA, QStringView mailA, qint64 rankB, QStringView mailB) {
  if (rankA != rankB) return rankA > rankB;
  return mailA.compare(mailB) < 0;
}

// The seed is fixed because hashes are copied from one snapshot to the next and compared with
// freshly computed ones in indexOf.
size_t hashOf(QStringView mail) { return qHash(mail, size_t(0)); }

}  // namespace

QString AddressSnapshot::lowerCase(QStringView text) {
  QString out(text.size(), Qt::Uninitialized);
  char16_t* d = reinterpret_cast<char16_t*>(out.data());
  for (const QChar c : text) *d++ = lowerChar(c.unicode());
  return out;
}

std::shared_ptr<const AddressSnapshot> AddressSnapshot::empty() {
  // One shared instance, made on first use. It was never indexed, so indexOf answers -1 through
  // its check for empty slots_.
  static const auto none = std::make_shared<const AddressSnapshot>();
  return none;
}

// ---- Records into columns ----

void AddressSnapshot::closeRecord(qint64 provider, qint64 rank, bool inverted) {
  // ranks_ does not hold this record yet, so its size is the record's number. That is why the rank
  // is pushed only at the end, after everything that reads through base.
  const size_t base = size_t(ranks_.size()) * kStride;
  // The buffer is grown once per span and written through a pointer: a load makes 100,000 of
  // these, and a push per character would cost more than reading the row.
  const auto grow = [this](size_t n) { return text_.grow(n); };
  const auto mark = [this] { starts_.push_back(quint32(text_.size())); };
  const auto trimmedRange = [this](size_t& a, size_t& b) {
    while (a < b && QChar::isSpace(text_[a])) ++a;
    while (b > a && QChar::isSpace(text_[b - 1])) --b;
  };
  // Texts lie without gaps, so the end of one is the start of the next, and the first name ends
  // where the last name begins.
  size_t firstAt = starts_[base + TextFirst], firstEnd = starts_[base + TextLast];
  size_t lastAt = starts_[base + TextLast], lastEnd = starts_[base + TextLast + 1];
  if (firstAt == firstEnd || lastAt == lastEnd) {
    // One name alone is the full name, trimmed.
    size_t a = firstAt == firstEnd ? lastAt : firstAt, b = firstAt == firstEnd ? lastEnd : firstEnd;
    trimmedRange(a, b);
    // Growing may move the buffer. Offsets stay valid, pointers do not, so text_.data() is read
    // again after each grow.
    char16_t* out = grow(b - a);
    std::copy(text_.data() + a, text_.data() + b, out);
  } else {
    // Both: joined by a space, the whole trimmed (inner spaces stay).
    const size_t leftAt = inverted ? lastAt : firstAt, leftEnd = inverted ? lastEnd : firstEnd;
    const size_t rightAt = inverted ? firstAt : lastAt, rightEnd = inverted ? firstEnd : lastEnd;
    size_t a = leftAt, ignored = leftEnd;
    trimmedRange(a, ignored);
    // Only the outer ends are trimmed: a moved right over the left name's leading spaces, b moves
    // left over the right name's trailing ones. If b reaches rightAt, the right name was only
    // spaces.
    size_t b = rightEnd, none = rightAt;
    while (b > none && QChar::isSpace(text_[b - 1])) --b;
    if (a == leftEnd) {
      // The left name is only spaces: the space joining them is leading too.
      size_t ra = rightAt;
      trimmedRange(ra, b);
      char16_t* out = grow(b - ra);
      std::copy(text_.data() + ra, text_.data() + b, out);
    } else if (b == rightAt) {
      size_t la = a, lb = leftEnd;
      trimmedRange(la, lb);
      char16_t* out = grow(lb - la);
      std::copy(text_.data() + la, text_.data() + lb, out);
    } else {
      // Inner spaces survive: " Ada " and "King" give left = 4 and right = 4, so the result is
      // "Ada", two spaces, "King". With inverted set, the last name takes the left side.
      const size_t left = leftEnd - a, right = b - rightAt;
      char16_t* out = grow(left + 1 + right);
      std::copy(text_.data() + a, text_.data() + leftEnd, out);
      out[left] = u' ';
      std::copy(text_.data() + rightAt, text_.data() + b, out + left + 1);
    }
  }
  mark();
  quint8 same = 0;
  // Opens the key part of the record, entry 9 of 17. Each field then pushes its end, even when it
  // wrote nothing, since the fixed stride depends on every record having all its entries.
  starts_.push_back(quint32(keys_.size()));
  for (int f = 0; f < FieldCount; ++f) {
    const size_t ka = starts_[base + kTextOf[f]], kb = starts_[base + kTextOf[f] + 1];
    size_t k = ka;
    while (k < kb && lowerChar(text_[k]) == text_[k]) ++k;
    // The mail's key is kept even when it is its text: every keystroke reads it whole, and
    // next to the other keys it is in the lines the scan reads anyway.
    if (k == kb && f != Mail) {
      // Sets the field's bit and leaves its span empty, so field() returns the stored text. The
      // seven fields fit the eight bits.
      same |= quint8(1u << f);
    } else {
      char16_t* out = keys_.grow(kb - ka);
      const char16_t* in = text_.data() + ka;
      for (size_t j = 0; j < kb - ka; ++j) out[j] = lowerChar(in[j]);
    }
    starts_.push_back(quint32(keys_.size()));
  }
  sameKeys_.push_back(same);
  ranks_.push_back(rank);
  providers_.push_back(provider);
  // Hashes the mail as stored, not its lower-cased key, so look-ups distinguish letter case.
  hashes_.push_back(hashOf(QStringView(text_.data() + starts_[base + TextMail], qsizetype(starts_[base + TextFirst] - starts_[base + TextMail]))));
  maxRank_ = std::max(maxRank_, rank);
}

void AddressSnapshot::appendRecord(AddressModel& a, bool inverted) {
  starts_.push_back(quint32(text_.size()));
  // The order must match the Text enum, as closeRecord and text() find columns by position alone.
  // A missing mail or name becomes an empty text, which still gets its offset.
  for (const QString& t : {a.mail().value_or(QString()), a.firstName().value_or(QString()), a.lastName().value_or(QString()), a.company(),
                           a.nickname(), a.accountMail(), a.domain()}) {
    appendText(text_, t);
    starts_.push_back(quint32(text_.size()));
  }
  closeRecord(a.provider(), a.rank(), inverted);
}

void AddressSnapshot::appendRow(const Row& r, bool inverted) {
  starts_.push_back(quint32(text_.size()));
  for (const QString& t : r.texts) {
    appendText(text_, t);
    starts_.push_back(quint32(text_.size()));
  }
  closeRecord(r.provider, r.rank, inverted);
}

AddressSnapshot::Row AddressSnapshot::row(qsizetype i) const {
  Row r;
  // Stops before TextFull: the full name is derived, and closeRecord makes it anew when the row is
  // appended.
  for (int t = 0; t < TextFull; ++t) r.texts[t] = text(i, Text(t)).toString();
  r.provider = provider(i);
  r.rank = rank(i);
  return r;
}

// `other` must be a different snapshot, because growing these buffers could move the very data
// being read. The slots are not copied; index() has to run once all runs are in.
void AddressSnapshot::copyRun(const AddressSnapshot& other, qsizetype from, qsizetype to) {
  if (to <= from) return;
  const size_t first = size_t(from) * kStride, last = size_t(to) * kStride;
  // The text block ends at entry 8 of the last record, the end of its full name; the key block
  // ends at its entry 16, the last one.
  const quint32 textBegin = other.starts_[first], textEnd = other.starts_[last - kStride + kKeysAt - 1];
  const quint32 keyBegin = other.starts_[first + kKeysAt], keyEnd = other.starts_[last - 1];
  // The shift may wrap below zero, and unsigned addition wraps it back: text from offset 500
  // landing at 300 gets a shift of 2^32 - 200, and 500 plus that is 300 again.
  const quint32 textShift = quint32(text_.size()) - textBegin, keyShift = quint32(keys_.size()) - keyBegin;
  text_.append(other.text_.data() + textBegin, textEnd - textBegin);
  keys_.append(other.keys_.data() + keyBegin, keyEnd - keyBegin);
  const size_t at = starts_.size();
  starts_.resize(at + (last - first));
  quint32* out = starts_.data() + at;
  const quint32* in = other.starts_.data() + first;
  for (size_t r = 0; r < last - first; r += kStride) {
    for (size_t k = 0; k < kKeysAt; ++k) out[r + k] = in[r + k] + textShift;
    for (size_t k = kKeysAt; k < kStride; ++k) out[r + k] = in[r + k] + keyShift;
  }
  ranks_.insert(ranks_.end(), other.ranks_.begin() + from, other.ranks_.begin() + to);
  providers_.insert(providers_.end(), other.providers_.begin() + from, other.providers_.begin() + to);
  sameKeys_.insert(sameKeys_.end(), other.sameKeys_.begin() + from, other.sameKeys_.begin() + to);
  hashes_.insert(hashes_.end(), other.hashes_.begin() + from, other.hashes_.begin() + to);
  // Taken from the copied records rather than from other.maxRank_, so the rank of a record left
  // behind does not linger.
  for (qsizetype i = from; i < to; ++i) maxRank_ = std::max(maxRank_, other.ranks_[size_t(i)]);
}

bool AddressSnapshot::index() {
  // A power of two lets the mask replace a division, and at least twice the record count keeps
  // half the slots free, so probing ends. Ten records need 20, which gives 32 slots.
  size_t width = 16;
  while (width < ranks_.size() * 2) width <<= 1;
  slots_.assign(width, 0);
  const size_t mask = width - 1;
  for (size_t i = 0; i < ranks_.size(); ++i) {
    const QStringView mail = text(qsizetype(i), TextMail);
    for (size_t at = hashes_[i] & mask;; at = (at + 1) & mask) {
      if (slots_[at] == 0) {
        slots_[at] = quint32(i + 1);
        break;
      }
      const size_t j = slots_[at] - 1;
      // Leaves the slots partly filled. finish then drops this snapshot and builds a sorted one
      // without repeats.
      if (hashes_[j] == hashes_[i] && text(qsizetype(j), TextMail) == mail) return false;
    }
  }
  return true;
}

qsizetype AddressSnapshot::indexOf(QStringView mail) const {
  // Without slots the mask would wrap to the largest value and the probe would read outside the
  // table.
  if (slots_.empty()) return -1;
  const size_t h = hashOf(mail), mask = slots_.size() - 1;
  for (size_t at = h & mask;; at = (at + 1) & mask) {
    const quint32 slot = slots_[at];
    // Entries are never removed from the table, so a free slot ends the probe chain: the mail
    // would have been placed here at the latest.
    if (slot == 0) return -1;
    if (hashes_[slot - 1] == h && text(qsizetype(slot - 1), TextMail) == mail) return qsizetype(slot - 1);
  }
}

AddressPtr AddressSnapshot::record(qsizetype i) const {
  AddressPtr a = AddressModel::init();
  a->setMail(text(i, TextMail).toString());
  a->setFirstName(text(i, TextFirst).toString());
  a->setLastName(text(i, TextLast).toString());
  a->setCompany(text(i, TextCompany).toString());
  a->setNickname(text(i, TextNickname).toString());
  a->setAccountMail(text(i, TextAccount).toString());
  a->setProvider(provider(i));
  a->setDomain(text(i, TextDomain).toString());
  a->setRank(rank(i));
  return a;
}

QList<AddressPtr> AddressSnapshot::records() const {
  QList<AddressPtr> out;
  out.reserve(size());
  for (qsizetype i = 0; i < size(); ++i) out << record(i);
  return out;
}

AddressPtr AddressSnapshot::at(const QString& mail) const {
  const qsizetype i = indexOf(mail);
  return i < 0 ? nullptr : record(i);
}

GroupPtr AddressSnapshot::groupAt(const QString& idx) const {
  const auto it = byIdx_.constFind(idx);
  return it == byIdx_.cend() ? nullptr : groups_.at(*it);
}

void AddressSnapshot::setGroups(QList<GroupPtr> groups) {
  // Null groups and groups without an idx compare as the empty string, which keeps the ordering
  // consistent until the loop below drops them.
  std::sort(groups.begin(), groups.end(), [](const GroupPtr& a, const GroupPtr& b) {
    return (a ? a->idx().value_or(QString()) : QString()) < (b ? b->idx().value_or(QString()) : QString());
  });
  for (GroupPtr& g : groups) {
    if (!g || !g->idx()) continue;
    // Comes before the append, while groups_.size() is still the position this group will take and
    // g has not been moved from. If two groups share an idx, both stay in the list and the later
    // one is found by groupAt.
    byIdx_.insert(*g->idx(), groups_.size());
    groups_.append(std::move(g));
  }
}

// ---- Building ----

AddressSnapshot::Builder::Builder(qsizetype expected) : s_(std::make_shared<AddressSnapshot>()) {
  // Read once, so all records of one build join their names in the same order.
  inverted_ = ModelServices::prefs()->PrefUseInvertedAddresses();
  if (expected > 0) {
    s_->text_.reserve(size_t(expected) * 192);
    s_->keys_.reserve(size_t(expected) * 64);
    s_->starts_.reserve(size_t(expected) * kStride);
    s_->ranks_.reserve(size_t(expected));
    s_->providers_.reserve(size_t(expected));
    s_->sameKeys_.reserve(size_t(expected));
    s_->hashes_.reserve(size_t(expected));
  }
}

AddressSnapshot::Builder::~Builder() = default;

void AddressSnapshot::Builder::addUtf8(const QByteArrayView (&stored)[TextFull], qint64 provider, qint64 rank) {
  if (stored[TextMail].isEmpty()) return;
  AddressSnapshot& s = *s_;
  s.starts_.push_back(quint32(s.text_.size()));
  for (const QByteArrayView& t : stored) {
    appendUtf8(s.text_, t);
    s.starts_.push_back(quint32(s.text_.size()));
  }
  s.closeRecord(provider, rank, inverted_);
  const qsizetype n = s.size();
  // Compares the new row with the one before it. Once false, the flag stays false until finish,
  // and later rows skip the check.
  if (ordered_ && n > 1 && !before(s.rank(n - 2), s.text(n - 2, TextMail), rank, s.text(n - 1, TextMail))) ordered_ = false;
}

void AddressSnapshot::Builder::add(const AddressPtr& record) {
  if (!record || record->mail().value_or(QString()).isEmpty()) return;
  AddressSnapshot& s = *s_;
  s.appendRecord(*record, inverted_);
  const qsizetype n = s.size();
  if (ordered_ && n > 1 && !before(s.rank(n - 2), s.text(n - 2, TextMail), s.rank(n - 1), s.text(n - 1, TextMail))) ordered_ = false;
}

std::shared_ptr<const AddressSnapshot> AddressSnapshot::Builder::finish(quint64 generation, QList<GroupPtr> groups) {
  std::shared_ptr<AddressSnapshot> s = std::move(s_);
  // A new empty snapshot takes the place of the finished one, so the builder can be used again
  // without touching what it handed out.
  s_ = std::make_shared<AddressSnapshot>();
  s->generation_ = generation;
  // Rows read in the table's order of rank and mail (the usual load) need no sort.
  if (!ordered_ || !s->index()) {
    const AddressSnapshot& from = *s;
    std::vector<qsizetype> order(size_t(from.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    // Stable, so of two rows equal in rank and mail the one added first comes first and is kept.
    std::stable_sort(order.begin(), order.end(), [&from](qsizetype a, qsizetype b) {
      return before(from.rank(a), from.text(a, TextMail), from.rank(b), from.text(b, TextMail));
    });
    auto sorted = std::make_shared<AddressSnapshot>();
    sorted->generation_ = generation;
    sorted->text_.reserve(from.text_.size());
    sorted->keys_.reserve(from.keys_.size());
    sorted->starts_.reserve(from.starts_.size());
    // Holds views into the unsorted text, so that snapshot must live until the loop is done; it is
    // released only when s is replaced below.
    QSet<QStringView> seen;
    seen.reserve(from.size());
    // One row of a mail, the first in this order (the highest ranked).
    for (const qsizetype i : order) {
      if (seen.contains(from.text(i, TextMail))) continue;
      seen.insert(from.text(i, TextMail));
      sorted->copyRun(from, i, i + 1);
    }
    (void)sorted->index();
    s = std::move(sorted);
  }
  s->setGroups(std::move(groups));
  ordered_ = true;
  return s;
}

std::shared_ptr<const AddressSnapshot> AddressSnapshot::build(quint64 generation, const QList<AddressPtr>& records, QList<GroupPtr> groups) {
  Builder b(records.size());
  for (const AddressPtr& r : records) b.add(r);
  return b.finish(generation, std::move(groups));
}

// Each key of `changes` should be the mail of its own row: the key decides which old record goes,
// the row's mail is what enters the index.
std::shared_ptr<const AddressSnapshot> AddressSnapshot::update(quint64 generation, const AddressSnapshot& previous,
                                                               const QHash<QString, std::optional<Row>>& changes, QList<GroupPtr> groups) {
  auto s = std::make_shared<AddressSnapshot>();
  s->generation_ = generation;
  std::vector<char> dropped(size_t(previous.size()), 0);
  // Points into `changes`, which stays unmodified throughout, so no row is copied before it is
  // appended.
  std::vector<const Row*> fresh;
  fresh.reserve(size_t(changes.size()));
  for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
    if (const qsizetype known = previous.indexOf(it.key()); known >= 0) dropped[size_t(known)] = 1;
    if (it.value() && !it.value()->mail().isEmpty()) fresh.push_back(&*it.value());
  }
  std::sort(fresh.begin(), fresh.end(), [](const Row* a, const Row* b) { return before(a->rank, a->mail(), b->rank, b->mail()); });
  s->text_.reserve(previous.text_.size() + fresh.size() * 128);
  s->keys_.reserve(previous.keys_.size() + fresh.size() * 64);
  s->starts_.reserve(previous.starts_.size() + fresh.size() * kStride);
  s->ranks_.reserve(previous.ranks_.size() + fresh.size());
  s->providers_.reserve(previous.providers_.size() + fresh.size());
  s->sameKeys_.reserve(previous.sameKeys_.size() + fresh.size());
  s->hashes_.reserve(previous.hashes_.size() + fresh.size());
  // Applies to the appended rows only; copied records keep the full name they were built with.
  const bool inverted = ModelServices::prefs()->PrefUseInvertedAddresses();
  auto next = fresh.begin();
  qsizetype run = 0;  // the first record of the previous state not copied yet
  for (qsizetype i = 0; i < previous.size(); ++i) {
    if (dropped[size_t(i)]) {
      // Flushes the records kept so far and restarts the run behind the dropped one. With ranks 9,
      // 7, 3 and the middle record changed to 5, this copies the first; the new row then goes in
      // before rank 3, and that record follows at the end.
      s->copyRun(previous, run, i);
      run = i + 1;
      continue;
    }
    if (next == fresh.end()) break;
    const QStringView mail = previous.text(i, TextMail);
    const qint64 rank = previous.rank(i);
    if (before((*next)->rank, (*next)->mail(), rank, mail)) {
      // Everything ahead of record i must be in place before the new rows that precede it. Record
      // i itself starts the next run and is copied later.
      s->copyRun(previous, run, i);
      run = i;
      while (next != fresh.end() && before((*next)->rank, (*next)->mail(), rank, mail)) s->appendRow(**next++, inverted);
    }
  }
  // The rest of the previous state, less what the batch dropped there.
  for (qsizetype i = run; i < previous.size(); ++i) {
    // Needed because the merge stops as soon as the new rows run out, perhaps ahead of further
    // dropped records. Without new rows, all removals happen here.
    if (!dropped[size_t(i)]) continue;
    s->copyRun(previous, run, i);
    run = i + 1;
  }
  s->copyRun(previous, run, previous.size());
  while (next != fresh.end()) s->appendRow(**next++, inverted);
  (void)s->index();
  s->setGroups(std::move(groups));
  return s;
}

}  // namespace skylark
