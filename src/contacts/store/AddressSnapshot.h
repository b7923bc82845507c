// One published state of the address store: every address in rank order with a look-up by mail,
// and the groups. Made on the store's writer queue from committed rows (whole at loading, from the
// previous state after a write batch) and never changed after it is published, so any thread
// reads it without a lock or a wait.
//
// The addresses are kept as columns, not as objects: the stored texts and their lower-cased
// search keys one after another in one buffer, ranks and providers beside them, and an
// open-addressing index of the mails. Loading 100,000 rows then costs their text, not 100,000
// records with their locks; a write batch copies the untouched runs of the previous state as
// blocks. A record is made when someone asks for one (`record`, `at`), a fresh object each time,
// so nothing a reader holds is shared with the snapshot or with another reader.
#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "model/ModelServices.h"

namespace skylark {

class GroupModel;
using GroupPtr = std::shared_ptr<GroupModel>;

// The characters of a snapshot: grown without clearing what is added (each character is
// written right after) and copied by blocks.
class TextBuffer {
 public:
  TextBuffer() = default;
  ~TextBuffer() { std::free(data_); }
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;
  size_t size() const { return size_; }
  const char16_t* data() const { return data_; }
  char16_t* data() { return data_; }
  char16_t operator[](size_t i) const { return data_[i]; }
  void reserve(size_t n) {
    if (n <= capacity_) return;
    auto* grown = static_cast<char16_t*>(std::realloc(data_, n * sizeof(char16_t)));
    if (!grown) throw std::bad_alloc();
    data_ = grown;
    capacity_ = n;
  }
  // Room for n more characters at the end, not cleared.
  char16_t* grow(size_t n) {
    if (size_ + n > capacity_) reserve(std::max(size_ + n, capacity_ * 2));
    char16_t* at = data_ + size_;
    size_ += n;
    return at;
  }
  void append(const char16_t* from, size_t n) {
    if (n != 0) std::memcpy(grow(n), from, n * sizeof(char16_t));
  }
  void resize(size_t n) {
    if (n > size_) grow(n - size_);
    size_ = n;
  }

 private:
  char16_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

class AddressSnapshot {
 public:
  // The fields the searches compare, lower-cased once when the record enters a snapshot.
  enum Field { Mail, First, Last, Full, Company, Nickname, Domain, FieldCount };
  // The texts as stored, the columns of a row in this order, then the full name as
  // AddressModel::fullName makes it.
  enum Text { TextMail, TextFirst, TextLast, TextCompany, TextNickname, TextAccount, TextDomain, TextFull, TextCount };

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

  // One address as the table holds it.
  struct Row {
    QString texts[TextFull];
    qint64 provider = 0;
    qint64 rank = 0;
    const QString& mail() const { return texts[TextMail]; }
  };

  // Rows appended one by one (read from the file, or records); `finish` orders them when they
  // did not come in order (highest rank first, equal ranks by mail) and keeps the first row of a
  // mail. Rows without mail are left out.
  class Builder {
   public:
    explicit Builder(qsizetype expected = 0);
    ~Builder();
    void addUtf8(const QByteArrayView (&stored)[TextFull], qint64 provider, qint64 rank);
    void add(const AddressPtr& record);
    std::shared_ptr<const AddressSnapshot> finish(quint64 generation, QList<GroupPtr> groups);

   private:
    std::shared_ptr<AddressSnapshot> s_;
    bool inverted_ = false;
    bool ordered_ = true;
  };

  // The state before the first load: no address, generation 0.
  static std::shared_ptr<const AddressSnapshot> empty();
  static std::shared_ptr<const AddressSnapshot> build(quint64 generation, const QList<AddressPtr>& records, QList<GroupPtr> groups);

  // `previous` with the addresses of `changes` replaced (no row: the address is gone).
  // The other records keep their order and keys, so a batch costs its own rows and block copies
  // of the rest, not a sort of the whole store.
  static std::shared_ptr<const AddressSnapshot> update(quint64 generation, const AddressSnapshot& previous,
                                                       const QHash<QString, std::optional<Row>>& changes, QList<GroupPtr> groups);

  quint64 generation() const { return generation_; }
  qsizetype size() const { return qsizetype(ranks_.size()); }
  // The lower-cased field `f` of record i.
  QStringView field(qsizetype i, Field f) const {
    if (sameKeys_[size_t(i)] & (1u << f)) return text(i, kTextOf[f]);
    const size_t at = size_t(i) * kStride + kKeysAt + size_t(f);
    return QStringView(keys_.data() + starts_[at], qsizetype(starts_[at + 1] - starts_[at]));
  }
  QStringView text(qsizetype i, Text t) const {
    const size_t at = size_t(i) * kStride + size_t(t);
    return QStringView(text_.data() + starts_[at], qsizetype(starts_[at + 1] - starts_[at]));
  }
  qint64 rank(qsizetype i) const { return ranks_[size_t(i)]; }
  qint64 provider(qsizetype i) const { return providers_[size_t(i)]; }
  Row row(qsizetype i) const;
  // Record i, made now.
  AddressPtr record(qsizetype i) const;
  // Every record, made now: for the few callers that want all of them as objects.
  QList<AddressPtr> records() const;
  // The place of the record whose stored mail is exactly `mail`; -1 when none.
  qsizetype indexOf(QStringView mail) const;
  // The record whose stored mail is exactly `mail`, made now; null when none.
  AddressPtr at(const QString& mail) const;
  // Every group the store holds; completion offers only those with members.
  const QList<GroupPtr>& groups() const { return groups_; }
  GroupPtr groupAt(const QString& idx) const;
  qint64 maxRank() const { return maxRank_; }

 private:
  // Per record: where each text begins and where the last ends (in text_), then the same for
  // the keys (in keys_). The keys have a buffer of their own, so a keystroke's scan walks
  // them without the texts between.
  static constexpr size_t kKeysAt = size_t(TextCount) + 1;
  static constexpr size_t kStride = kKeysAt + size_t(FieldCount) + 1;
  static constexpr Text kTextOf[FieldCount] = {TextMail, TextFirst, TextLast, TextFull, TextCompany, TextNickname, TextDomain};

  // Ends a record whose stored texts are in: its full name and keys from them, its rank and
  // provider.
  void closeRecord(qint64 provider, qint64 rank, bool inverted);
  // Records [from, to) of `other`, copied as one block.
  void copyRun(const AddressSnapshot& other, qsizetype from, qsizetype to);
  void appendRecord(AddressModel& a, bool inverted);
  void appendRow(const Row& r, bool inverted);
  // The index of the mails; false when a mail is there twice.
  bool index();
  void setGroups(QList<GroupPtr> groups);

  quint64 generation_ = 0;
  TextBuffer text_;
  TextBuffer keys_;
  std::vector<quint32> starts_;  // kStride per record
  std::vector<qint64> ranks_;
  std::vector<qint64> providers_;
  // Per record, the fields whose key is their stored text (already in lower case: the domain,
  // often more); their key spans are left empty, so the text is not kept twice.
  std::vector<quint8> sameKeys_;
  std::vector<size_t> hashes_;  // of the stored mails
  std::vector<quint32> slots_;  // record + 1 per slot, 0 when free
  QList<GroupPtr> groups_;
  QHash<QString, qsizetype> byIdx_;
  qint64 maxRank_ = 0;
};

using AddressSnapshotPtr = std::shared_ptr<const AddressSnapshot>;

}  // namespace skylark
