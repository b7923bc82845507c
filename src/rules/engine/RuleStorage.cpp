// Table Rule of Local.db and the rule list.
#include "rules/engine/RuleStorage.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>

#include "core/LogSink.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/ThreadPool.h"
#include "store/DbQuill.h"

namespace skylark {

namespace {

const QString kInsert = QStringLiteral("insert into Rule (name, infox) values (?,?)");

// Rules never numbered (added since the last reorder) come first, as an absent position sorts
// before every number.
void sortByOrder(QList<RulePtr>& rules) {
  std::stable_sort(rules.begin(), rules.end(), [](const RulePtr& a, const RulePtr& b) {
    return a->orderx().value_or(std::numeric_limits<qint64>::min()) < b->orderx().value_or(std::numeric_limits<qint64>::min());
  });
}

std::function<RulePtr(const QVariantMap&)>& rowDecoder() {
  static std::function<RulePtr(const QVariantMap&)> decoder;
  return decoder;
}

RulePtr decodeRow(const QVariantMap& row) {
  const auto& decoder = rowDecoder();
  return decoder ? decoder(row) : RulesModel::initWithDictionary(row);
}

// The rows' records in table order, null for a row that cannot be read. Decoding the archives is
// nearly all of a load's time, so a long table is decoded in slices: the caller and a few of the
// pool's workers each take the next slice until none is left. The caller takes part, so a load
// never waits for a worker that has not started; a worker that starts late finds nothing to take.
// A slice whose decoding throws still counts as done, so the caller never waits for it for ever:
// the throw comes back to the caller in `failed`, and the load is one that did not succeed.
QList<RulePtr> decodeRows(const DbRows& rows, Error* failed) {
  constexpr qsizetype kSlice = 16;
  constexpr qsizetype kHelpers = 7;
  QList<RulePtr> out(rows.size());
  struct Decoding {
    const QVariantMap* rows = nullptr;
    RulePtr* out = nullptr;
    qsizetype count = 0, slices = 0;
    std::atomic<qsizetype> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    qsizetype done = 0;
    QString thrown;
    void run() {
      for (qsizetype slice = next.fetch_add(1); slice < slices; slice = next.fetch_add(1)) {
        const qsizetype to = std::min(count, (slice + 1) * kSlice);
        QString why;
        try {
          for (qsizetype i = slice * kSlice; i < to; ++i) out[i] = decodeRow(rows[i]);
        } catch (const std::exception& e) {
          why = QString::fromUtf8(e.what());
        } catch (...) {
          why = QStringLiteral("an unknown failure");
        }
        std::lock_guard lock(mutex);
        if (!why.isEmpty() && thrown.isEmpty()) thrown = why;
        if (++done == slices) finished.notify_all();
      }
    }
  };
  auto decoding = std::make_shared<Decoding>();
  decoding->rows = rows.constData();
  decoding->out = out.data();
  decoding->count = rows.size();
  decoding->slices = (rows.size() + kSlice - 1) / kSlice;
  for (qsizetype i = 0; i < std::min(kHelpers, decoding->slices - 1); ++i)
    ThreadPool::shared().submit(QueuePriority::High, [decoding] { decoding->run(); });
  decoding->run();
  std::unique_lock lock(decoding->mutex);
  decoding->finished.wait(lock, [&] { return decoding->done == decoding->slices; });
  if (!decoding->thrown.isEmpty() && failed)
    *failed = Error(kSkylarkErrorDomain, 1, QStringLiteral("The rules could not be decoded: %1").arg(decoding->thrown));
  return out;
}

}  // namespace

std::shared_ptr<RuleStorage> RuleStorage::create(Hooks hooks) { return std::shared_ptr<RuleStorage>(new RuleStorage(std::move(hooks))); }

RuleStorage::RuleStorage(Hooks hooks) : hooks_(std::move(hooks)), queue_(SerialQueue::create(QStringLiteral("rules.storage"))),
      worker_(SerialQueue::create(QStringLiteral("rules.worker"))) {}

std::shared_ptr<DbQuill> RuleStorage::db() const {
  std::lock_guard lock(mutex_);
  return db_;
}

bool RuleStorage::loaded() const {
  std::lock_guard lock(mutex_);
  return loaded_;
}

int RuleStorage::failures() const {
  std::lock_guard lock(mutex_);
  return failures_;
}

void RuleStorage::post() {
  if (hooks_.post) hooks_.post(kRulesTableChanged);
}

QList<RulePtr> RuleStorage::LoadModels(std::shared_ptr<DbQuill> database) {
  {
    std::lock_guard lock(mutex_);
    db_ = std::move(database);
  }
  const auto local = db();
  QList<RulePtr> rules;
  qsizetype unreadable = 0;
  Error error;
  if (local) {
    const DbRows rows = local->Select(QStringLiteral("select * from Rule"), QVariantList{}, &error);
    Error decoding;
    for (const RulePtr& rule : decodeRows(rows, &decoding)) {
      if (rule) rules << rule;
      else ++unreadable;
    }
    if (error.ok()) error = decoding;
  } else {
    error = Error(kSkylarkErrorDomain, 1, QStringLiteral("Local.db is not open"));
  }
  if (!error.ok()) SystemLog(kLogWordError, QStringLiteral("[RuleStorage] Cannot read the rules: %1").arg(error.description));
  sortByOrder(rules);
  {
    std::lock_guard lock(mutex_);
    data_ = rules;
    loaded_ = true;
    loadError_ = error;
  }
  // Only a table read whole and found empty gets its first rule: after a failed read the table
  // may hold rules this start could not see, so it is left as it is and read again next start.
  if (rules.isEmpty() && error.ok()) {
    const RulePtr first = RulesModel::initRule(true, hooks_.selectedAccount ? hooks_.selectedAccount() : nullptr);
    first->setName(QStringLiteral("Default"));
    if (AddModel(first)) rules << first;
  }
  QStringList names;
  for (const RulePtr& r : rules.mid(0, 3)) names << r->name().value_or(QString());
  if (rules.size() > 3) names << QStringLiteral("…");
  SystemLog(kLogWordDebug, QStringLiteral("Rules loaded: %1 (%2)%3")
                               .arg(rules.size())
                               .arg(names.join(QStringLiteral(", ")))
                               .arg(unreadable ? QStringLiteral(", %1 unreadable rows left in the table").arg(unreadable) : QString()));
  return rules;
}

Error RuleStorage::loadError() const {
  std::lock_guard lock(mutex_);
  return loadError_;
}

void RuleStorage::setRowDecoderForTesting(std::function<RulePtr(const QVariantMap&)> decoder) { rowDecoder() = std::move(decoder); }

qint64 RuleStorage::insertRow(const RulesModel& rule) {
  const auto local = db();
  Error error;
  const QByteArray info = rule.Info(&error);
  if (!local || !error.ok() || info.isEmpty()) return -1;
  return local->GenericLastRowid(kInsert, {rule.name().value_or(QString()), info});
}

bool RuleStorage::AddModel(const RulePtr& rule) {
  if (!rule) return false;
  bool added = false;
  queue_->sync([&] {
    if (GetModelForIdx(rule->idx())) return;
    const qint64 rowid = insertRow(*rule);
    if (rowid < 0) {
      std::lock_guard lock(mutex_);
      ++failures_;
      return;
    }
    rule->setIdx(rowid);
    std::lock_guard lock(mutex_);
    data_ << rule;
    added = true;
  });
  if (added) post();
  return added;
}

qsizetype RuleStorage::ImportRules(const QList<RulePtr>& rules) {
  qsizetype stored = 0;
  queue_->sync([&] {
    for (const RulePtr& rule : rules) {
      if (!rule) continue;
      // Rules of another edition run nothing until the user has looked at them.
      rule->setEnabledx(false);
      const qint64 rowid = insertRow(*rule);
      std::lock_guard lock(mutex_);
      if (rowid < 0) {
        ++failures_;
        continue;
      }
      rule->setIdx(rowid);
      data_ << rule;
      ++stored;
    }
  });
  return stored;
}

bool RuleStorage::RemoveModel(const RulePtr& rule) {
  if (!rule) return false;
  bool removed = false;
  queue_->sync([&] {
    const auto local = db();
    if (!local || !local->Generic(QStringLiteral("delete from Rule where rowid = ?"), {rule->idx()})) {
      std::lock_guard lock(mutex_);
      ++failures_;
      return;
    }
    std::lock_guard lock(mutex_);
    const auto at = std::find_if(data_.begin(), data_.end(), [&](const RulePtr& r) { return r->isEqualToRule(*rule); });
    if (at != data_.end()) data_.erase(at);
    removed = true;
  });
  if (removed) post();
  return removed;
}

bool RuleStorage::UpdateModel(const RulePtr& rule) {
  if (!rule) return false;
  bool updated = false;
  queue_->sync([&] {
    const auto local = db();
    Error error;
    const QByteArray info = rule->Info(&error);
    if (!local || !error.ok() ||
        !local->Generic(QStringLiteral("update Rule set name = ?,  infox = ? where rowid = ?"), {rule->name().value_or(QString()), info, rule->idx()})) {
      std::lock_guard lock(mutex_);
      ++failures_;
      return;
    }
    std::lock_guard lock(mutex_);
    for (RulePtr& listed : data_)
      if (listed->isEqualToRule(*rule)) listed = rule;
    updated = true;
  });
  if (updated) post();
  return updated;
}

void RuleStorage::SaveOrder() {
  queue_->sync([&] {
    const QList<RulePtr> rules = GetData();
    const auto local = db();
    for (qsizetype i = 0; i < rules.size(); ++i) {
      const RulePtr& rule = rules[i];
      if (rule->orderx() == std::optional<qint64>(i)) continue;
      rule->setOrderx(i);
      Error error;
      const QByteArray info = rule->Info(&error);
      if (!local || !error.ok() || !local->Generic(QStringLiteral("update Rule set infox = ? where rowid = ?"), {info, rule->idx()})) {
        SystemLog(kLogWordError, QStringLiteral("[RuleStorage] Cannot save rule order"));
        std::lock_guard lock(mutex_);
        ++failures_;
      }
    }
  });
}

void RuleStorage::MoveModel(qsizetype from, qsizetype to) {
  std::lock_guard lock(mutex_);
  if (from < 0 || to < 0 || from >= data_.size() || to >= data_.size()) return;
  data_.move(from, to);
}

RulePtr RuleStorage::Duplicate(const RulePtr& rule) {
  if (!rule) return nullptr;
  const RulePtr copy = RulesModel::RuleFromRule(*rule);
  copy->setIdx(-1);
  // A key combination runs one rule: the copy starts without one.
  copy->AssignShorcutRecord({});
  copy->setOrderx(std::nullopt);
  return AddModel(copy) ? copy : nullptr;
}

QList<RulePtr> RuleStorage::GetData() const {
  std::lock_guard lock(mutex_);
  return data_;
}

RulePtr RuleStorage::GetModelForIdx(qint64 idx) const {
  std::lock_guard lock(mutex_);
  for (const RulePtr& r : data_)
    if (r->idx() == idx) return r;
  return nullptr;
}

QList<RulePtr> RuleStorage::menuRules() const {
  QList<RulePtr> out;
  for (const RulePtr& r : GetData())
    if (r->menuvisible()) out << r;
  return out;
}

void RuleStorage::perform(std::function<void(RuleStorage&)> work, std::function<void()> done) {
  std::weak_ptr<RuleStorage> weak = weak_from_this();
  // Not the storage queue itself: each operation takes it for its own statements.
  worker_->async([weak, work = std::move(work), done = std::move(done)]() mutable {
    if (const auto self = weak.lock()) work(*self);
    if (done) MainQueue::shared()->async(std::move(done));
  });
}

void RuleStorage::flush() {
  worker_->sync([] {});
  queue_->sync([] {});
}

}  // namespace skylark
