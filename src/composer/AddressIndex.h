// Completion over the address store fast enough for a keystroke at 100,000 addresses: the store's
// snapshot read once into a search index (the best records of every one- and two-letter text,
// the mails one after another for a substring search, the name fields sorted for a prefix
// search), built off the main thread and swapped in whole. Its answers are the store's rule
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
  // The records (in rank order) of one- and two-letter texts: at most the limit each.
  static constexpr qsizetype kShortHits = AddressText::kCompletionLimit;
  static quint32 shortKey(QStringView t) { return t.size() == 1 ? quint32(t[0].unicode()) : (quint32(t[0].unicode()) | quint32(t[1].unicode()) << 16); }
  void appendGroups(QStringView t, AddressCompletion& out) const;

  AddressSnapshotPtr snapshot_;
  std::unordered_map<quint32, std::vector<qint32>> short_;
  std::vector<char16_t> mails_;      // every record's lower-cased mail, each followed by a 0
  std::vector<qint32> mailStarts_;   // where record i's mail starts in mails_
  std::vector<NameKey> names_;       // the non-empty name fields, sorted by text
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
