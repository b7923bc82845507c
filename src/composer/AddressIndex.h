// Completion over the address store fast enough for a keystroke at 100,000 addresses: the store's
// snapshot read once into a search index (the best records of every one- and two-letter text,
// the records of each trigram of the mails for a substring search, the name fields sorted for a
// prefix search), built off the main thread and swapped in whole. Its answers are the store's rule
// (AddressText::complete) with the same limit.
#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <unordered_map>
#include <vector>

#include "contacts/store/AddressCompletionSource.h"
#include "contacts/store/AddressText.h"

namespace skylark {

class DispatchQueue;

class AddressIndex {
 public:
  // Reads the whole snapshot: run it on a worker.
  static std::shared_ptr<const AddressIndex> build(AddressSnapshotPtr snapshot);

  AddressCompletion complete(const QString& text, qsizetype limit = AddressText::kCompletionLimit) const;
  const AddressSnapshotPtr& snapshot() const { return snapshot_; }
  quint64 generation() const { return snapshot_ ? snapshot_->generation() : 0; }

 private:
  struct NameKey {
    QStringView text;
    qint32 record;
  };
  // The records (in rank order) of one- and two-letter texts: at most the limit each. Texts of
  // ASCII letters sit in a dense table, the rest in a hash.
  static constexpr qsizetype kShortHits = AddressText::kCompletionLimit;
  static constexpr quint32 kAscii = 128;
  static quint32 shortKey(QStringView t) { return t.size() == 1 ? quint32(t[0].unicode()) : (quint32(t[0].unicode()) | quint32(t[1].unicode()) << 16); }
  std::vector<qint32>* shortHits(quint32 key);
  const std::vector<qint32>* shortHits(quint32 key) const;
  // Trigrams of the characters keys hold most (printable ASCII without capitals, which the keys
  // never hold), as one number each; a text with any other character is searched in the mails
  // that have one.
  static constexpr quint32 kSymbols = 1 + (0x7F - 0x20) - 26;
  static quint32 symbol(char16_t c) {
    if (c < 0x20 || c >= 0x7F || (c >= u'A' && c <= u'Z')) return 0;
    return 1 + quint32(c - 0x20) - (c > u'Z' ? 26 : 0);
  }
  static bool common(char16_t c) { return symbol(c) != 0; }
  static quint32 trigram(const char16_t* p) { return (symbol(p[0]) * kSymbols + symbol(p[1])) * kSymbols + symbol(p[2]); }
  void appendGroups(QStringView t, AddressCompletion& out) const;

  AddressSnapshotPtr snapshot_;
  std::vector<std::vector<qint32>> denseShort_;  // kAscii one-letter, then kAscii * kAscii two-letter texts
  std::unordered_map<quint32, std::vector<qint32>> otherShort_;
  // For texts of three characters and more: the records whose mail holds each trigram of common
  // characters, in rank order (postings_[starts_[g] .. starts_[g + 1]]), and those whose mail has
  // any other character, which any text with such a character must come from.
  std::vector<quint32> trigramStarts_;
  std::vector<qint32> postings_;
  std::vector<qint32> unusualMails_;
  // The distinct name texts (first, last, full name, company, nickname), sorted, each with the
  // records that carry it in rank order: nameRecords_[nameStarts_[k] .. nameStarts_[k + 1]].
  std::vector<QStringView> nameTexts_;
  std::vector<quint32> nameStarts_;
  std::vector<qint32> nameRecords_;
  std::vector<std::pair<QString, GroupPtr>> groups_;  // lower-cased name, group with members
};

// The index the composers ask: rebuilt on a worker whenever the store says it changed, and
// swapped in whole on the main thread. Until the index of the latest snapshot is in, the store's
// rule runs over that snapshot, so a completion never shows a stale address.
class AddressIndexKeeper : public std::enable_shared_from_this<AddressIndexKeeper> {
 public:
  // `worker` builds the index (the global background queue when empty).
  static std::shared_ptr<AddressIndexKeeper> start(std::shared_ptr<AddressCompletionSource> source,
                                                   std::shared_ptr<DispatchQueue> worker = {});
  AddressCompletion complete(const QString& text) const;
  // The index swapped in last; null before the first build is in.
  std::shared_ptr<const AddressIndex> current() const { return current_; }
  // Builds finished since the start (tests).
  int builds() const { return builds_; }

 private:
  AddressIndexKeeper(std::shared_ptr<AddressCompletionSource> source, std::shared_ptr<DispatchQueue> worker);
  void rebuild();

  std::shared_ptr<AddressCompletionSource> source_;
  std::shared_ptr<DispatchQueue> worker_;
  std::shared_ptr<const AddressIndex> current_;  // main thread
  bool building_ = false, again_ = false;        // main thread
  int builds_ = 0;
};

}  // namespace skylark
