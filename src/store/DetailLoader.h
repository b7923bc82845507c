// Loads the parts of a stored message's detail that the in-memory record lacks (partial row, full
// header, bodies, attachment list, raw source) and keeps them in four count-limited caches.
#pragma once

#include <QByteArray>
#include <QCache>
#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "model/LightModel.h"
#include "store/DbMulti.h"



namespace skylark {

class AccountStore;

// A thread-safe map of at most `limit` entries that drops the least recently used; callers share
// the values it hands out. Every removal bumps the generation of the key's stripe: a load notes
// the generation before it reads its row and fills the cache only when it is unchanged, so a
// write's invalidation that ran while the row was being read is never undone by the old value.
template <class V>
class CountLimitedCache {
 public:
  explicit CountLimitedCache(qsizetype limit) : cache_(limit) {}
  quint64 generation(qint64 key) const {
    std::lock_guard<std::mutex> g(mutex_);
    return generations_[stripe(key)];
  }
  // Stores the value only when no removal of the key's stripe came after `generation`.
  void setObjectIf(qint64 key, std::shared_ptr<const V> value, quint64 generation) {
    std::lock_guard<std::mutex> g(mutex_);
    if (generations_[stripe(key)] != generation) return;
    cache_.insert(key, new std::shared_ptr<const V>(std::move(value)));
  }
  std::shared_ptr<const V> object(qint64 key) const {
    std::lock_guard<std::mutex> g(mutex_);
    const auto* value = cache_.object(key);
    return value ? *value : nullptr;
  }
  void setObject(qint64 key, std::shared_ptr<const V> value) {
    std::lock_guard<std::mutex> g(mutex_);
    cache_.insert(key, new std::shared_ptr<const V>(std::move(value)));
  }
  void remove(qint64 key) {
    std::lock_guard<std::mutex> g(mutex_);
    cache_.remove(key);
    ++generations_[stripe(key)];
  }
  void clear() {
    std::lock_guard<std::mutex> g(mutex_);
    cache_.clear();
    for (quint64& generation : generations_) ++generation;
  }
  bool contains(qint64 key) const {
    std::lock_guard<std::mutex> g(mutex_);
    return cache_.contains(key);
  }

 private:
  static constexpr std::size_t kStripes = 256;
  static std::size_t stripe(qint64 key) { return std::size_t(quint64(key) % kStripes); }
  mutable std::mutex mutex_;
  mutable QCache<qint64, std::shared_ptr<const V>> cache_;
  std::array<quint64, kStripes> generations_{};
};

class DetailLoader {
 public:
  // Reads the store's files as they are at each call (they are made when the store opens).
  explicit DetailLoader(const AccountStore& store);

  using Attachments = QList<AttachmentPtr>;

  // Each load answers from its cache, else reads the row and caches it when exactly one came back.
  std::shared_ptr<const PartialDetail> ExtendPartialMessageForRowid(const LightModel& lm);
  // The cached one only, never a read: for the main thread, which may not wait for the store.
  std::shared_ptr<const PartialDetail> LoadedPartialMessageForRowid(qint64 rowid) const { return partial_.object(rowid); }
  std::shared_ptr<const FullDetail> LoadedFullMessageForRowid(qint64 rowid) const { return full_.object(rowid); }
  // An empty detail (not cached) when the row is missing.
  std::shared_ptr<const FullDetail> ExtendFullMessageForRowid(const LightModel& lm);
  // Nothing when the record's excerptLoaded is 0, whatever is stored or cached.
  std::shared_ptr<const BodyDetail> ExtendBodiesForRowid(const LightModel& lm);
  // Inline parts first, then attachments proper; each record's message set to lm.
  std::shared_ptr<const Attachments> ExtendAttachmentsMessageForRowid(const LightModel& lm);
  std::shared_ptr<const Attachments> LoadedAttachmentsMessageForRowid(qint64 rowid) const { return attachments_.object(rowid); }
  // The same from a row read by the caller (its attachmentsInternal and attachmentsExternal).
  static Attachments AttachmentsFromRow(const DbRow& row, const LightModel& lm);
  // The raw source; a source stored as bytes (not UTF-8) comes back decoded leniently here and
  // exactly from ExtendRfcDataForRowid (one query serves both).
  std::optional<QString> ExtendRfcForRowid(qint64 rowid);
  std::optional<QByteArray> ExtendRfcDataForRowid(qint64 rowid);
  // "tox", "ccx" decoded and "attachments"; no cache.
  struct Partial {
    std::optional<QList<AddressPtr>> tox, ccx;
    std::optional<Attachments> attachments;
  };
  Partial GetPartial(const LightModel& lm);

  void CleanPartialFromCache(qint64 rowid);
  void CleanFullFromCache(qint64 rowid);  // and the attachment list
  void CleanBodyFromCache(qint64 rowid);  // and the attachment list
  void CleanAttachemntFromCache(qint64 rowid);
  void CleanCaches();

  // Whether "_advancedsearch_1" exists in the account's store folder (a file or a folder).
  static bool hasAdvancedSearchCheck(const QString& accountPath);

  // How many statements the loads ran (for tests of the caches).
  quint64 statementsRun() const { return statements_.load(); }
  // Runs right after a load has read its row and before it fills its cache (tests put a write
  // there, as another thread could).
  void setAfterReadForTests(std::function<void(qint64 rowid)> hook) { afterRead_ = std::move(hook); }

 private:
  std::optional<DbRows> selectMessage(const QString& statement, qint64 rowid);
  void afterRead(qint64 rowid);

  const AccountStore& store_;
  CountLimitedCache<PartialDetail> partial_{100};
  CountLimitedCache<FullDetail> full_{50};
  CountLimitedCache<BodyDetail> body_{50};
  CountLimitedCache<Attachments> attachments_{50};
  std::atomic<quint64> statements_{0};
  std::function<void(qint64)> afterRead_;
};

}  // namespace skylark
