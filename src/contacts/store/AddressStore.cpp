#include "contacts/store/AddressStore.h"

#include "contacts/store/ImagePermissionFile.h"
#include "contacts/store/SenderBackfill.h"

#include <QColor>
#include <QDir>
#include <QPainter>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "accounts/AccountModel.h"
#include "core/KScheduler.h"
#include "core/LogSink.h"
#include "model/AddressModel.h"
#include "model/GroupModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/ThreadFaults.h"
#include "store/DbConnection.h"
#include "store/DbCursor.h"
#include "store/DbQuill.h"

namespace skylark {

namespace {

const QString kAddressTable = QStringLiteral("Addressx");
const QString kGroupTable = QStringLiteral("Groupx");
const QString kSenderTable = QStringLiteral("AddressxKv");

QString withTable(const char* statement, const QString& table) { return QString::fromLatin1(statement).arg(table); }

// A mail as the tables key it; no copy for the usual mail, which is lower case already.
QString lowered(const QString& mail) {
  for (const QChar c : mail) {
    if (c.isUpper()) return mail.toLower();
  }
  return mail;
}

constexpr qint64 kCachePages = 2000;  // 8 MB of 4-KB pages
// The most rows a load reserves room for before it reads them; more still load, growing.
constexpr qint64 kReservedRowsLimit = 2000000;

// The three tables, declared as earlier versions of the program made them, so a file they
// wrote opens unchanged.
class AddressDatabase final : public DbQuill {
 protected:
  void InitTables() override {
    DbQuill::InitTables();
    // The shared default of ten pages suits the small files; an import of thousands of rows
    // into an index of 100,000 mails would read most of its pages again for every row.
    SetCacheSize(kCachePages);
    const struct {
      const QString& table;
      const char* create;
      const char* index;
    } tables[] = {
        {kAddressTable,
         "CREATE TABLE IF NOT EXISTS %1 ( mail TEXT NOT NULL, firstName TEXT NOT NULL, lastName TEXT NOT NULL, fullName TEXT NOT "
         "NULL, company TEXT NOT NULL, nickname TEXT NOT NULL, account TEXT NOT NULL, provider INTEGER, domain TEXT NOT NULL, "
         "color BLOB, rank INTEGER DEFAULT 0, infox BLOB DEFAULT NULL)",
         "CREATE UNIQUE INDEX IF NOT EXISTS %1_mail ON %1 (mail)"},
        {kGroupTable, "CREATE TABLE IF NOT EXISTS %1 ( idx TEXT NOT NULL, name TEXT NOT NULL, infox BLOB DEFAULT NULL)",
         "CREATE UNIQUE INDEX IF NOT EXISTS %1_idx ON %1 (idx)"},
        {kSenderTable, "CREATE TABLE IF NOT EXISTS %1 (idx INTEGER PRIMARY KEY AUTOINCREMENT, keyx TEXT NOT NULL, valuex BLOB )",
         "CREATE UNIQUE INDEX IF NOT EXISTS %1_keyx ON %1 (keyx)"},
    };
    for (const auto& t : tables) {
      if (!Generic(withTable(t.create, t.table))) {
        SystemLog(kLogWordError, QStringLiteral("Cannot Create Table %1").arg(t.table));
        noteSetupError(Error(kSkylarkErrorDomain, 1, QStringLiteral("The table %1 of the address store cannot be made.").arg(t.table)));
        continue;
      }
      if (!Generic(withTable(t.index, t.table))) SystemLog(kLogWordError, QStringLiteral("Cannot Create Index of %1").arg(t.table));
    }
  }
  friend class skylark::DbQuill;
};

// The address rows as read from the file, their UTF-8 bytes one after another, put in the
// snapshot's order (highest rank first, then the mail) before they are decoded. The bytes of
// the lower-case mail compare as its characters do but for the rare mail beyond U+FFFF, which
// the builder then orders itself.
class StoredRows {
 public:
  explicit StoredRows(qint64 expected) {
    rows_.reserve(size_t(std::max<qint64>(expected, 0)));
    bytes_.reserve(size_t(std::max<qint64>(expected, 0)) * 96);
  }
  void add(const QByteArrayView (&texts)[AddressSnapshot::TextFull], qint64 provider, qint64 rank) {
    Row r;
    r.provider = provider;
    r.rank = rank;
    for (int t = 0; t < AddressSnapshot::TextFull; ++t) {
      r.starts[t] = quint32(bytes_.size());
      bytes_.insert(bytes_.end(), texts[t].data(), texts[t].data() + texts[t].size());
    }
    r.starts[AddressSnapshot::TextFull] = quint32(bytes_.size());
    rows_.push_back(r);
  }
  void feed(AddressSnapshot::Builder& builder) {
    const char* base = bytes_.data();
    // Sorted as small keys: the rank, the mail's first 16 bytes as two big-endian words, and the
    // row; only mails alike in their first 16 bytes compare the rest.
    struct Key {
      qint64 rank;
      quint64 head[2];
      quint32 row;
    };
    std::vector<Key> keys(rows_.size());
    for (size_t i = 0; i < rows_.size(); ++i) {
      const Row& r = rows_[i];
      Key& k = keys[i];
      k.rank = r.rank;
      k.row = quint32(i);
      const size_t length = r.starts[1] - r.starts[0];
      for (int w = 0; w < 2; ++w) {
        quint64 word = 0;
        for (size_t b = size_t(w) * 8; b < size_t(w) * 8 + 8; ++b) word = (word << 8) | (b < length ? quint64(quint8(base[r.starts[0] + b])) : 0);
        k.head[w] = word;
      }
    }
    const auto tail = [this, base](quint32 row) {
      const Row& r = rows_[row];
      const size_t length = r.starts[1] - r.starts[0];
      return length <= 16 ? std::string_view() : std::string_view(base + r.starts[0] + 16, length - 16);
    };
    const auto length = [this](quint32 row) { return rows_[row].starts[1] - rows_[row].starts[0]; };
    std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
      if (a.rank != b.rank) return a.rank > b.rank;
      if (a.head[0] != b.head[0]) return a.head[0] < b.head[0];
      if (a.head[1] != b.head[1]) return a.head[1] < b.head[1];
      // Equal heads: a mail that ends within them (padded with zeros) is the shorter one.
      const size_t la = length(a.row), lb = length(b.row);
      if (la <= 16 || lb <= 16) return la < lb;
      return tail(a.row) < tail(b.row);
    });
    for (const Key& k : keys) {
      const Row& r = rows_[k.row];
      QByteArrayView texts[AddressSnapshot::TextFull];
      for (int t = 0; t < AddressSnapshot::TextFull; ++t) texts[t] = QByteArrayView(base + r.starts[t], qsizetype(r.starts[t + 1] - r.starts[t]));
      builder.addUtf8(texts, r.provider, r.rank);
    }
  }

 private:
  struct Row {
    quint32 starts[AddressSnapshot::TextFull + 1];
    qint64 provider;
    qint64 rank;
  };
  std::vector<Row> rows_;
  std::vector<char> bytes_;
};

qint64 nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

std::shared_ptr<AddressStore> AddressStore::open(Options options) {
  auto store = std::shared_ptr<AddressStore>(new AddressStore(std::move(options)));
  // The permissions first: a small file, which the first message shown may need.
  store->queue_->async([permissions = store->permissions_, folder = store->options_.folder, earlier = store->options_.earlierPermissionsFolder] {
    if (!earlier.isEmpty()) (void)ImagePermissionFile::adopt(earlier, folder);
    permissions->load();
  });
  store->queue_->async([weak = std::weak_ptr<AddressStore>(store)] {
    if (const auto self = weak.lock()) self->load();
  });
  return store;
}

AddressStore::AddressStore(Options options) : options_(std::move(options)) {
  snapshot_.store(AddressSnapshot::empty());
  queue_ = SerialQueue::create(QStringLiteral("addresses"));
  permissions_ = std::make_shared<ImagePermissions>(
      std::make_shared<ImagePermissionFile>(QDir(options_.folder).filePath(QString::fromLatin1(ImagePermissionFile::kFileName))));
  QDir().mkpath(options_.folder);
  // Journal mode DELETE: one file, as the extensions and earlier versions expect.
  db_ = DbQuill::initWithName<AddressDatabase>(QStringLiteral("Addresses"), options_.folder, false);
}

AddressStore::~AddressStore() {
  // The queue's blocks hold the store while they run, so none is running now; the owner flushes
  // before it lets go when queued writes must reach the file.
  if (db_) {
    if (const Error closed = db_->CloseDb(); !closed.ok())
      SystemLog(kLogWordError, QStringLiteral("Addresses: %1").arg(closed.description));
  }
}

Error AddressStore::openError() const { return db_ ? db_->openError() : Error(kSkylarkErrorDomain, 1, QStringLiteral("No file")); }
QString AddressStore::path() const { return db_ ? db_->path() : QString(); }

template <class Fn>
auto AddressStore::onWriter(Fn&& fn) {
  // The callers that wait are the import queue, the send path and the intake; the main thread
  // only queues (its waits would stand behind a whole import).
  ThreadFaults::checkWait(QStringLiteral("the address store's writer"));
  return queue_->syncResult(std::forward<Fn>(fn));
}

// ---- Loading ----

void AddressStore::load() {
  QHash<QString, qint64> senders;
  AddressSnapshotPtr loaded;
  db_->inDatabase([&](DbConnection* db) {
    if (!db) return;
    qint64 count = 0;
    // The highest row id, read from the table's last page, is enough to reserve for: a count
    // would walk every page before the rows are read.
    if (DbCursor n = db->executeQuery(withTable("select max(rowid) from %1", kAddressTable)); n.isValid() && n.next())
      count = std::clamp<qint64>(n.int64ForColumn(0), 0, kReservedRowsLimit);
    // By position, in the table's own order: SQLite's sort of 100,000 rows by rank and mail
    // would cost as much as reading them. The bytes are kept as read and put in order here.
    StoredRows stored(count);
    DbCursor read = db->executeQuery(
        withTable("select mail, firstName, lastName, company, nickname, account, domain, provider, rank from %1", kAddressTable));
    while (read.isValid() && read.next()) {
      const QByteArrayView texts[AddressSnapshot::TextFull] = {read.dataViewForColumn(0), read.dataViewForColumn(1), read.dataViewForColumn(2),
                                                               read.dataViewForColumn(3), read.dataViewForColumn(4), read.dataViewForColumn(5),
                                                               read.dataViewForColumn(6)};
      stored.add(texts, read.int64ForColumn(7), read.int64ForColumn(8));
    }
    read.close();
    // Straight into the snapshot's columns, in its order: no record is made for a row.
    AddressSnapshot::Builder rows(count);
    stored.feed(rows);
    DbCursor groups = db->executeQuery(withTable("select idx, name, infox from %1", kGroupTable));
    while (groups.isValid() && groups.next()) {
      const GroupPtr g = GroupModel::initWithDictionary(groups.rowDictionary());
      const AddressList members = g ? g->addresses() : nullptr;
      // A group stored without members is left out of memory, not out of the table.
      if (!g || !g->idx() || !members || members->isEmpty() || heldGroups_.contains(*g->idx())) continue;
      heldGroups_.insert(*g->idx(), g);
    }
    groups.close();
    loaded = rows.finish(++generation_, heldGroups_.values());
    DbCursor ids = db->executeQuery(withTable("select idx, keyx from %1", kSenderTable));
    while (ids.isValid() && ids.next()) senders.insert(ids.stringForColumn(1), ids.int64ForColumn(0));
  });
  {
    std::unique_lock lock(sendersMutex_);
    senders_ = std::move(senders);
  }
  sendersLoaded_.store(true);
  if (!loaded) loaded = AddressSnapshot::Builder().finish(++generation_, heldGroups_.values());
  snapshot_.store(std::move(loaded));
  publish();
}

// ---- Reading ----

AddressSnapshotPtr AddressStore::snapshot() const { return snapshot_.load(); }

void AddressStore::observeChanges(std::function<void(quint64)> observer) {
  if (!observer) return;
  std::lock_guard lock(observersMutex_);
  observers_ << std::move(observer);
}

QList<AddressPtr> AddressStore::addresses() const { return snapshot()->records(); }
QList<std::shared_ptr<GroupModel>> AddressStore::groups() const { return snapshot()->groups(); }
qint64 AddressStore::maxRank() const { return snapshot()->maxRank(); }
GroupPtr AddressStore::GroupForIdxDb(const QString& idx) const { return snapshot()->groupAt(idx); }
AddressCompletion AddressStore::CompletionForString(const QString& text) const { return AddressText::complete(*snapshot(), text); }

AddressPtr AddressStore::AddressForString(const QString& text) const {
  const AddressSnapshotPtr s = snapshot();
  return AddressText::parse(text, [&s](const QString& mail) { return s->at(mail); });
}

AddressPtr AddressStore::AddressForMailDb(const QString& mail) { return mail.isEmpty() ? nullptr : snapshot()->at(mail); }

// ---- Batches, on the writer queue ----

std::optional<AddressSnapshot::Row> AddressStore::heldRow(const QString& mail) const {
  if (const auto it = pending_.constFind(mail); it != pending_.cend()) return *it;
  const AddressSnapshotPtr base = snapshot_.load();
  const qsizetype i = base->indexOf(mail);
  if (i < 0) return std::nullopt;
  return base->row(i);
}

bool AddressStore::holds(const QString& mail, qint64* rank) const {
  if (const auto it = pending_.constFind(mail); it != pending_.cend()) {
    if (*it && rank) *rank = (*it)->rank;
    return it->has_value();
  }
  const AddressSnapshot& base = *snapshot_.load();
  const qsizetype i = base.indexOf(mail);
  if (i >= 0 && rank) *rank = base.rank(i);
  return i >= 0;
}

qint64 AddressStore::runImport(const QList<AddressPtr>& addresses, const QString& account, qint64 provider, qint64 rank) {
  using Row = AddressSnapshot::Row;
  std::vector<Row> inserts;
  std::vector<Row> renames;      // known rows of this source whose names changed, as they become
  QHash<QString, qint64> ranks;  // known mail -> its rank after the batch
  QSet<QString> inBatch;
  inBatch.reserve(addresses.size());
  const bool inverted = ModelServices::prefs()->PrefUseInvertedAddresses();
  // Into an empty store (the first import) nothing is held: no address is looked for.
  const bool empty = pending_.isEmpty() && snapshot_.load()->size() == 0;
  for (const AddressPtr& a : addresses) {
    const QString mail = a ? lowered(a->mail().value_or(QString()).trimmed()) : QString();
    if (mail.isEmpty()) continue;
    qint64 heldRank = 0;
    const bool known = !empty && holds(mail, &heldRank);
    if (!known && !inBatch.contains(mail)) {
      Row r;
      r.texts[AddressSnapshot::TextMail] = mail;
      r.texts[AddressSnapshot::TextFirst] = a->firstName().value_or(QString());
      r.texts[AddressSnapshot::TextLast] = a->lastName().value_or(QString());
      r.texts[AddressSnapshot::TextCompany] = a->company();
      r.texts[AddressSnapshot::TextNickname] = a->nickname();
      r.texts[AddressSnapshot::TextAccount] = account;
      r.texts[AddressSnapshot::TextDomain] = AddressText::domainOfMail(mail);
      r.provider = provider;
      // The new row's rank is the column's default; memory holds what the row holds.
      r.rank = 0;
      inserts.push_back(std::move(r));
      inBatch.insert(mail);
      continue;
    }
    // A person this same source gave before, whose card now names them otherwise (a card edited):
    // the names follow the card. Addresses learnt from mail or given by another source keep theirs.
    if (provider > 0 && known && !inBatch.contains(mail)) {
      if (std::optional<Row> held = heldRow(mail);
          held && held->provider == provider && held->texts[AddressSnapshot::TextAccount] == account) {
        const QString texts[] = {a->firstName().value_or(QString()), a->lastName().value_or(QString()), a->company(), a->nickname()};
        const AddressSnapshot::Text at[] = {AddressSnapshot::TextFirst, AddressSnapshot::TextLast, AddressSnapshot::TextCompany,
                                            AddressSnapshot::TextNickname};
        bool differs = false;
        for (int i = 0; i < 4; ++i) differs = differs || held->texts[at[i]] != texts[i];
        if (differs) {
          for (int i = 0; i < 4; ++i) held->texts[at[i]] = texts[i];
          renames.push_back(std::move(*held));
          inBatch.insert(mail);
        }
      }
    }
    if (rank <= 0) continue;  // an import never changes a known address otherwise
    const auto pending = ranks.constFind(mail);
    const qint64 base = pending != ranks.cend() ? *pending : (known ? heldRank : 0);
    ranks.insert(mail, base + rank);
  }
  if (inserts.empty() && renames.empty() && ranks.isEmpty()) return 0;
  // A large batch's snapshot is made while its rows are written: the copy of the whole state
  // runs beside the transaction, not after it. It is used only if the batch commits.
  constexpr size_t kAheadFrom = 1000;
  ahead_.reset();
  if (inserts.size() + renames.size() + size_t(ranks.size()) >= kAheadFrom) {
    QHash<QString, std::optional<Row>> changes = pending_;
    changes.reserve(changes.size() + qsizetype(inserts.size() + renames.size()) + ranks.size());
    for (const Row& r : inserts) changes.insert(r.mail(), r);
    for (const Row& r : renames) changes.insert(r.mail(), r);
    // As the commit below leaves them: a rank may fall on a row this batch inserts.
    for (auto it = ranks.cbegin(); it != ranks.cend(); ++it) {
      const auto held = changes.constFind(it.key());
      std::optional<Row> after = held != changes.cend() ? *held : heldRow(it.key());
      if (!after) continue;
      after->rank = it.value();
      changes.insert(it.key(), std::move(after));
    }
    AddressSnapshotPtr base = snapshot_.load();
    Ahead a;
    a.base = base.get();
    a.writes = writes_ + 1;
    a.next = std::async(std::launch::async, [base, generation = generation_ + 1, changes = std::move(changes),
                                             groups = heldGroups_.values()]() mutable {
      return AddressSnapshot::update(generation, *base, changes, std::move(groups));
    });
    ahead_ = std::move(a);
  }
  const bool fail = failNext_.exchange(false);
  qint64 inserted = 0;
  const bool committed = db_->inTransaction(QStringLiteral("ImportAddresses"), [&](DbConnection* db, bool* rollback) {
    if (!db || !db->handle()) {
      *rollback = true;
      return;
    }
    // One statement prepared for the whole batch, its texts bound without a copy.
    const QByteArray insertSql = withTable(
        "insert into %1 (mail,firstName,lastName,fullName,account,provider,domain,company,nickname) values (?,?,?,?,?,?,?,?,?)",
        kAddressTable).toUtf8();
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(db->handle(), insertSql.constData(), int(insertSql.size()), &insert, nullptr) != SQLITE_OK) {
      SystemLog(kLogWordError, QStringLiteral("ImportAddresses: %1").arg(QString::fromUtf8(sqlite3_errmsg(db->handle()))));
      *rollback = true;
      return;
    }
    const QByteArray accountUtf8 = account.toUtf8();
    const auto fullName = [inverted](const Row& r) {
      using S = AddressSnapshot;
      return (r.texts[S::TextFirst].isEmpty()  ? r.texts[S::TextLast]
              : r.texts[S::TextLast].isEmpty() ? r.texts[S::TextFirst]
              : inverted                       ? r.texts[S::TextLast] + QLatin1Char(' ') + r.texts[S::TextFirst]
                                               : r.texts[S::TextFirst] + QLatin1Char(' ') + r.texts[S::TextLast])
          .trimmed();
    };
    for (const Row& r : inserts) {
      using S = AddressSnapshot;
      const QString full = fullName(r);
      const QByteArray texts[] = {r.texts[S::TextMail].toUtf8(), r.texts[S::TextFirst].toUtf8(), r.texts[S::TextLast].toUtf8(), full.toUtf8(),
                                  r.texts[S::TextDomain].toUtf8(), r.texts[S::TextCompany].toUtf8(), r.texts[S::TextNickname].toUtf8()};
      const auto bind = [insert](int at, const QByteArray& t) { sqlite3_bind_text(insert, at, t.constData(), int(t.size()), SQLITE_STATIC); };
      bind(1, texts[0]);
      bind(2, texts[1]);
      bind(3, texts[2]);
      bind(4, texts[3]);
      bind(5, accountUtf8);
      sqlite3_bind_int64(insert, 6, provider);
      bind(7, texts[4]);
      bind(8, texts[5]);
      bind(9, texts[6]);
      const int stepped = fail ? SQLITE_FULL : sqlite3_step(insert);
      sqlite3_reset(insert);
      if (stepped != SQLITE_DONE) {
        SystemLog(kLogWordError, QStringLiteral("ImportAddresses NOT Inserted Mail %1").arg(r.mail()));
        *rollback = true;
        break;
      }
      ++inserted;
      if (insertProbe_) insertProbe_(inserted);
    }
    sqlite3_finalize(insert);
    if (*rollback) return;
    const QString rename = withTable("update %1 set firstName = ?, lastName = ?, fullName = ?, company = ?, nickname = ? where mail = ?",
                                     kAddressTable);
    for (const Row& r : renames) {
      using S = AddressSnapshot;
      if (!db->executeUpdate(rename, {r.texts[S::TextFirst], r.texts[S::TextLast], fullName(r), r.texts[S::TextCompany],
                                      r.texts[S::TextNickname], r.mail()})) {
        SystemLog(kLogWordError, QStringLiteral("ImportAddresses NOT renamed Mail %1").arg(r.mail()));
        *rollback = true;
        return;
      }
    }
    const QString update = withTable("update %1 set rank = ? where mail = ?", kAddressTable);
    for (auto it = ranks.cbegin(); it != ranks.cend(); ++it) {
      if (!db->executeUpdate(update, {it.value(), it.key()})) {
        SystemLog(kLogWordError, QStringLiteral("ImportAddresses NOT updated Mail %1").arg(it.key()));
        *rollback = true;
        return;
      }
    }
  });
  // A batch that did not commit leaves memory as the file is: nothing of it is found.
  if (!committed) {
    ahead_.reset();
    return 0;
  }
  ++writes_;
  pending_.reserve(pending_.size() + qsizetype(inserts.size()) + ranks.size());
  for (Row& r : inserts) {
    const QString mail = r.mail();
    pending_.insert(mail, std::move(r));
  }
  for (Row& r : renames) {
    const QString mail = r.mail();
    pending_.insert(mail, std::move(r));
  }
  for (auto it = ranks.cbegin(); it != ranks.cend(); ++it) {
    std::optional<Row> after = heldRow(it.key());
    if (!after) continue;
    // Published snapshots never change: the new rank goes into the next one.
    after->rank = it.value();
    pending_.insert(it.key(), std::move(after));
  }
  dirty_ = true;
  return inserted;
}

qint64 AddressStore::runRemove(const QList<AddressPtr>& addresses) {
  QStringList mails;
  for (const AddressPtr& a : addresses) {
    const QString mail = a ? a->mail().value_or(QString()) : QString();
    if (!mail.isEmpty()) mails << mail;
  }
  if (mails.isEmpty()) return 0;
  qint64 removed = 0;
  QStringList gone;
  const bool committed = db_->inTransaction(QStringLiteral("RemoveAddresses"), [&](DbConnection* db, bool* rollback) {
    if (!db) {
      *rollback = true;
      return;
    }
    const QString remove = withTable("delete from %1 where mail = ?", kAddressTable);
    // A statement that matched no row still counts: the address is not in the table afterwards.
    for (const QString& mail : std::as_const(mails)) {
      if (!db->executeUpdate(remove, {mail})) continue;
      ++removed;
      gone << mail;
    }
  });
  if (!committed) return 0;
  ++writes_;
  for (const QString& mail : std::as_const(gone)) pending_.insert(lowered(mail), std::nullopt);
  dirty_ = true;
  return removed;
}

qint64 AddressStore::runImportGroups(const QList<GroupPtr>& groups) {
  QList<GroupPtr> valid;
  for (const GroupPtr& g : groups) {
    if (g && g->idx() && g->name()) valid << g;
  }
  if (valid.isEmpty()) return 0;
  qint64 inserted = 0;
  const bool committed = db_->inTransaction(QStringLiteral("ImportGroups"), [&](DbConnection* db, bool* rollback) {
    if (!db) {
      *rollback = true;
      return;
    }
    const QString exists = withTable("select rowid from %1 where idx = ?", kGroupTable);
    const QString update = withTable("update %1 set name = ?, infox = ? where idx = ?", kGroupTable);
    const QString insert = withTable("insert into %1 (idx , name, infox) values (?,?,?)", kGroupTable);
    for (const GroupPtr& g : std::as_const(valid)) {
      const QString idx = *g->idx();
      DbCursor found = db->executeQuery(exists, {idx});
      const bool known = found.isValid() && found.next();
      found.close();
      if (known) {
        if (!db->executeUpdate(update, {*g->name(), g->Data(), idx})) SystemLog(kLogWordError, QStringLiteral("NOT Updated Group %1").arg(idx));
      } else if (db->executeUpdate(insert, {idx, *g->name(), g->Data()})) {
        ++inserted;
      } else {
        SystemLog(kLogWordError, QStringLiteral("NOT Inserted Group %1").arg(idx));
        *rollback = true;
        return;
      }
    }
  });
  if (!committed) return 0;
  // Memory follows the file: an updated group is held as its new record (name and members), a
  // new one whether or not it has members. Published snapshots keep the records they had.
  ++writes_;
  for (const GroupPtr& g : std::as_const(valid)) heldGroups_.insert(*g->idx(), g);
  dirty_ = true;
  return inserted;
}

qint64 AddressStore::runRemoveGroups(const QList<GroupPtr>& groups) {
  qint64 removed = 0;
  QStringList gone;
  const bool committed = db_->inTransaction(QStringLiteral("RemoveGroups"), [&](DbConnection* db, bool* rollback) {
    if (!db) {
      *rollback = true;
      return;
    }
    const QString remove = withTable("delete from %1 where idx = ?", kGroupTable);
    for (const GroupPtr& g : groups) {
      if (!g || !g->idx()) continue;
      if (!db->executeUpdate(remove, {*g->idx()})) continue;
      ++removed;
      gone << *g->idx();
    }
  });
  if (!committed) return 0;
  ++writes_;
  for (const QString& idx : std::as_const(gone)) heldGroups_.remove(idx);
  dirty_ = true;
  return removed;
}

AddressStore::ImportCounts AddressStore::runSources(bool sweep) {
  ImportCounts counts;
  const QList<std::shared_ptr<ContactsSource>> sources = options_.sources ? options_.sources() : QList<std::shared_ptr<ContactsSource>>{};
  for (const auto& source : sources) {
    if (!source) continue;
    const qint64 provider = source->provider();
    const QString account = source->account();
    const auto ofSource = [&](const std::optional<AddressSnapshot::Row>& row) {
      return row && row->provider == provider && row->texts[AddressSnapshot::TextAccount] == account;
    };
    // Each page is written as it comes; what the read gathers is only what it must know at its
    // end: the mails it listed, the groups' members and the photos.
    struct Pages final : ContactsPageSink {
      AddressStore* store = nullptr;
      const QString* account = nullptr;
      qint64 provider = 0;
      ImportCounts* counts = nullptr;
      std::function<bool(const std::optional<AddressSnapshot::Row>&)> ofSource;
      QSet<QString> listed;  // lower-case mails, the first page's person of a mail winning
      QHash<QString, GroupPtr> groups;
      QList<QString> groupOrder;
      QHash<QString, QList<AddressPtr>> members;
      QSet<QString> leave;  // mails leaving the source's groups (a read of the changes)
      QHash<QString, QImage> photos;
      QSet<QString> photosGone;
      void take(ContactsPage page) override {
        QList<AddressPtr> fresh;
        fresh.reserve(page.batch.addresses.size());
        for (AddressPtr& a : page.batch.addresses) {
          const QString mail = a ? lowered(a->mail().value_or(QString()).trimmed()) : QString();
          if (mail.isEmpty() || listed.contains(mail)) continue;
          listed.insert(mail);
          fresh << std::move(a);
        }
        page.batch.addresses.clear();
        counts->addresses += store->runImport(fresh, *account, provider, 0);
        QList<AddressPtr> gone;
        for (const QString& m : std::as_const(page.gone)) {
          const QString mail = lowered(m.trimmed());
          leave.insert(mail);
          photosGone.insert(mail);
          photos.remove(mail);
          // Only a row this source brought goes: one the program or another source has stays.
          if (!listed.contains(mail) && ofSource(store->heldRow(mail))) gone << AddressModel::initWithMailName(mail, QString());
        }
        if (!gone.isEmpty()) store->runRemove(gone);
        for (const QString& m : std::as_const(page.regrouped)) {
          leave.insert(lowered(m.trimmed()));
          photosGone.insert(lowered(m.trimmed()));
        }
        for (const GroupPtr& g : std::as_const(page.batch.groups)) {
          if (!g || !g->idx()) continue;
          const QString idx = *g->idx();
          if (!groups.contains(idx)) groupOrder << idx;
          groups.insert(idx, g);
          if (const AddressList more = g->addresses()) members[idx] << *more;
        }
        for (auto it = page.batch.photos.cbegin(); it != page.batch.photos.cend(); ++it) {
          photos.insert(it.key(), it.value());
          photosGone.remove(it.key());
        }
      }
    } pages;
    pages.store = this;
    pages.account = &account;
    pages.provider = provider;
    pages.counts = &counts;
    pages.ofSource = ofSource;
    const PagedRead read = source->readPages(pages);
    if (read == PagedRead::Failed) continue;  // a source that could not be read keeps the rest of its rows (and its photos)
    const bool whole = read == PagedRead::Whole;
    {
      std::unique_lock lock(photosMutex_);
      const bool had = photos_.contains(account);
      QHash<QString, QImage> now;
      if (whole) {
        now = std::move(pages.photos);
      } else {
        now = photos_.value(account);
        for (const QString& mail : std::as_const(pages.photosGone)) now.remove(mail);
        for (auto it = pages.photos.cbegin(); it != pages.photos.cend(); ++it) now.insert(it.key(), it.value());
      }
      if (now.isEmpty()) photos_.remove(account);
      else photos_.insert(account, std::move(now));
      if (had || photos_.contains(account)) photosGeneration_.fetch_add(1);
    }
    // The groups with their members: after a full read those it gathered; after the changes the
    // members held, less those that left, with those that joined.
    QList<GroupPtr> groups;
    for (const QString& idx : std::as_const(pages.groupOrder)) {
      GroupPtr g = pages.groups.value(idx);
      QList<AddressPtr> joined = pages.members.value(idx);
      QList<AddressPtr> list;
      QSet<QString> seen;
      if (!whole) {
        if (const GroupPtr held = heldGroups_.value(idx))
          if (const AddressList before = held->addresses())
            for (const AddressPtr& a : *before) {
              const QString mail = a ? lowered(a->mail().value_or(QString())) : QString();
              if (mail.isEmpty() || pages.leave.contains(mail) || seen.contains(mail)) continue;
              seen.insert(mail);
              list << a;
            }
      }
      for (const AddressPtr& a : std::as_const(joined)) {
        const QString mail = a ? lowered(a->mail().value_or(QString())) : QString();
        if (mail.isEmpty() || seen.contains(mail)) continue;
        seen.insert(mail);
        list << a;
      }
      if (list.isEmpty() && !g->addresses()) {
        groups << g;  // a group that never listed members stays one
        continue;
      }
      auto written = g->copy();
      written->setAddresses(std::make_shared<QList<AddressPtr>>(std::move(list)));
      groups << written;
    }
    counts.groups += runImportGroups(groups);
    if (!sweep || !whole) continue;
    // The rows this source brought earlier and no longer lists go; rows of the program itself
    // (provider 0) and of other sources stay, and so do the ranks of every row kept.
    const QSet<QString>& listed = pages.listed;
    QList<AddressPtr> stale;
    const auto isStale = [&](const QString& mail, qint64 rowProvider, QStringView rowAccount) {
      return rowProvider == provider && rowAccount == account && !listed.contains(mail);
    };
    const AddressSnapshot& base = *snapshot_.load();
    for (qsizetype i = 0; i < base.size(); ++i) {
      const QString mail = base.text(i, AddressSnapshot::TextMail).toString();
      if (pending_.contains(mail) || !isStale(mail, base.provider(i), base.text(i, AddressSnapshot::TextAccount))) continue;
      stale << AddressModel::initWithMailName(mail, QString());
    }
    for (auto it = pending_.cbegin(); it != pending_.cend(); ++it) {
      if (*it && isStale(it.key(), (*it)->provider, (*it)->texts[AddressSnapshot::TextAccount])) stale << AddressModel::initWithMailName(it.key(), QString());
    }
    if (!stale.isEmpty()) runRemove(stale);
  }
  return counts;
}

QList<qint64> AddressStore::runSenderIds(const QStringList& mails) {
  QList<qint64> ids(mails.size(), 0);
  QList<qsizetype> fresh;
  {
    std::shared_lock lock(sendersMutex_);
    for (qsizetype i = 0; i < mails.size(); ++i) {
      ids[i] = senders_.value(mails[i], 0);
      if (ids[i] == 0) fresh << i;
    }
  }
  if (fresh.isEmpty()) return ids;
  const bool committed = db_->inTransaction(QStringLiteral("SenderIds"), [&](DbConnection* db, bool* rollback) {
    if (!db) {
      *rollback = true;
      return;
    }
    const QString insert = withTable("insert into %1 (keyx) values (?)", kSenderTable);
    for (const qsizetype i : std::as_const(fresh)) {
      if (!db->executeUpdate(insert, {mails[i]})) {
        SystemLog(kLogWordError, QStringLiteral("NOT Inserted Mail %1").arg(mails[i]));
        *rollback = true;
        return;
      }
      ids[i] = db->lastInsertRowId();
    }
  });
  if (!committed) {
    for (const qsizetype i : std::as_const(fresh)) ids[i] = 0;
    return ids;
  }
  std::unique_lock lock(sendersMutex_);
  for (const qsizetype i : std::as_const(fresh)) senders_.insert(mails[i], ids[i]);
  return ids;
}

// ---- Publishing ----

void AddressStore::settle(std::function<void()> done) {
  if (!dirty_) {
    if (done) post(std::move(done));
    return;
  }
  if (done) afterPublish_ << std::move(done);
  if (rebuildQueued_) return;
  rebuildQueued_ = true;
  // After the batches queued so far: a burst of writes makes one snapshot.
  queue_->async([weak = weak_from_this()] {
    const auto self = weak.lock();
    // A flush may have published it already.
    if (self && self->rebuildQueued_) self->publish();
  });
}

void AddressStore::publish() {
  rebuildQueued_ = false;
  // The state replaced and the batch's rows are freed on a worker: tens of megabytes at
  // 100,000 addresses, which the writer's next batch need not wait for.
  AddressSnapshotPtr replaced;
  if (dirty_) {
    AddressSnapshotPtr next;
    // The snapshot made during the last import is this one when nothing came after it.
    if (ahead_ && ahead_->writes == writes_ && ahead_->base == snapshot_.load().get()) next = ahead_->next.get();
    ahead_.reset();
    if (next) ++generation_;
    else next = AddressSnapshot::update(++generation_, *snapshot_.load(), pending_, heldGroups_.values());
    replaced = snapshot_.exchange(std::move(next));
  }
  dirty_ = false;
  QHash<QString, std::optional<AddressSnapshot::Row>> written;
  written.swap(pending_);
  if (replaced || !written.isEmpty())
    KScheduler::globalQueue(QueuePriority::Background)->async([replaced = std::move(replaced), written = std::move(written)]() mutable {
      replaced.reset();
      written.clear();
    });
  for (std::function<void()>& done : afterPublish_) post(std::move(done));
  afterPublish_.clear();
  notify(generation_);
}

void AddressStore::post(std::function<void()> block) const {
  if (options_.notices) options_.notices->async(std::move(block));
  else MainQueue::shared()->async(std::move(block));
}

void AddressStore::notify(quint64) {
  if (noticeQueued_.exchange(true)) return;
  const qint64 wait = std::max<qint64>(0, lastNoticeMs_.load() + options_.noticeIntervalMs - nowMs());
  auto tell = [weak = weak_from_this()] {
    const auto self = weak.lock();
    if (!self) return;
    self->noticeQueued_.store(false);
    self->lastNoticeMs_.store(nowMs());
    QList<std::function<void(quint64)>> observers;
    {
      std::lock_guard lock(self->observersMutex_);
      observers = self->observers_;
    }
    const quint64 generation = self->snapshot()->generation();
    for (const auto& o : observers) o(generation);
  };
  if (wait == 0) {
    post(std::move(tell));
    return;
  }
  const std::shared_ptr<DispatchQueue> target = options_.notices ? options_.notices : KScheduler::mainQueue();
  KScheduler::shared().after(std::chrono::milliseconds(wait), target, std::move(tell));
}

// ---- Queued writes ----

template <class Run>
void AddressStore::queueBatch(Run run, Done done) {
  queue_->async([weak = weak_from_this(), run = std::move(run), done = std::move(done)] {
    const auto self = weak.lock();
    if (!self) return;
    const qint64 n = run(*self);
    self->settle(done ? std::function<void()>([done, n] { done(n); }) : std::function<void()>());
  });
}

void AddressStore::ImportAddresses(QList<AddressPtr> addresses, QString account, qint64 provider, qint64 rank, Done done) {
  queueBatch([addresses = std::move(addresses), account = std::move(account), provider, rank](AddressStore& self) {
    return self.runImport(addresses, account, provider, rank);
  }, std::move(done));
}

void AddressStore::RemoveAddresses(QList<AddressPtr> addresses, Done done) {
  queueBatch([addresses = std::move(addresses)](AddressStore& self) { return self.runRemove(addresses); }, std::move(done));
}

void AddressStore::ImportGroups(QList<GroupPtr> groups, Done done) {
  queueBatch([groups = std::move(groups)](AddressStore& self) { return self.runImportGroups(groups); }, std::move(done));
}

void AddressStore::RemoveGroups(QList<GroupPtr> groups, Done done) {
  queueBatch([groups = std::move(groups)](AddressStore& self) { return self.runRemoveGroups(groups); }, std::move(done));
}

void AddressStore::recordSent(const LightModelPtr& local) {
  const DetailPtr d = local ? local->_realExt() : nullptr;
  if (!d) return;
  QList<AddressPtr> recipients;
  for (const auto* list : {&d->to, &d->cc, &d->bcc}) recipients << list->get().value_or(QList<AddressPtr>{});
  const AccountPtr account = local->acc();
  ImportAddresses(std::move(recipients), account ? account->mail() : QString(), 0, 1);
}

void AddressStore::AddContacts(const QList<AddressPtr>& addresses, const QString& accountMail) {
  ImportAddresses(addresses, accountMail, 0, 0);
}

void AddressStore::AddToContactsBook(const QList<AddressPtr>& addresses, const QString& accountMail) {
  queueBatch([addresses, accountMail](AddressStore& self) {
    const std::shared_ptr<ContactsWriter> writer = self.options_.contactsWriter ? self.options_.contactsWriter() : nullptr;
    for (const AddressPtr& a : addresses) {
      if (!a || !writer) continue;
      bool written = false;
      if (const Error e = writer->addContact(a, &written); !e.ok())
        SystemLog(kLogWordError, QStringLiteral("Add to Contacts: %1").arg(e.description));
    }
    return self.runImport(addresses, accountMail, 0, 0);
  }, {});
}

void AddressStore::ImportAddress(const QString& mail, const QString& name, const QString& accountMail) {
  if (AddressPtr a = AddressModel::initWithMailName(mail, name)) ImportAddresses({a}, accountMail, 0, 0);
}

QImage AddressStore::defaultPicture() {
  // A grey head and shoulders on a lighter grey, drawn once: everyone's picture until the
  // sender pictures come.
  static const QImage picture = [] {
    QImage image(66, 66, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor::fromHsvF(210.0 / 360, 0.06, 0.86));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromHsvF(210.0 / 360, 0.04, 0.97));
    p.drawEllipse(QRectF(21, 10, 24, 24));
    p.drawEllipse(QRectF(9, 40, 48, 44));
    return image;
  }();
  return picture;
}

QImage AddressStore::photoOf(const QString& mail) const {
  std::shared_lock lock(photosMutex_);
  if (photos_.isEmpty()) return {};
  const QString key = lowered(mail.trimmed());
  for (const QHash<QString, QImage>& photos : photos_)
    if (const auto it = photos.constFind(key); it != photos.cend()) return *it;
  return {};
}

QImage AddressStore::GetIconForMail(const QString& mail) {
  const QImage photo = photoOf(mail);
  return photo.isNull() ? defaultPicture() : photo;
}

// The sender's photo from the address books already read (any thread: the photos are held under
// their lock, decoded and bounded when their book was read). None without one: whoever shows the
// message draws its own stand-in.
std::optional<QImage> AddressStore::GetIconForMessageCached(const LightModelPtr& lm, qint64) {
  const AddressPtr sender = lm ? lm->addr() : nullptr;
  const std::optional<QString> mail = sender ? sender->mail() : std::nullopt;
  if (!mail || mail->isEmpty()) return std::nullopt;
  QImage photo = photoOf(*mail);
  if (photo.isNull()) return std::nullopt;
  return photo;
}

// ---- Waiting writes ----

template <class Run>
qint64 AddressStore::runNow(Run run) {
  return onWriter([&] {
    const qint64 n = run();
    settle({});
    return n;
  });
}

qint64 AddressStore::importAddressesNow(const QList<AddressPtr>& addresses, const QString& account, qint64 provider, qint64 rank) {
  return runNow([&] { return runImport(addresses, account, provider, rank); });
}

qint64 AddressStore::removeAddressesNow(const QList<AddressPtr>& addresses) {
  return runNow([&] { return runRemove(addresses); });
}

qint64 AddressStore::importGroupsNow(const QList<GroupPtr>& groups) {
  return runNow([&] { return runImportGroups(groups); });
}

qint64 AddressStore::removeGroupsNow(const QList<GroupPtr>& groups) {
  return runNow([&] { return runRemoveGroups(groups); });
}

void AddressStore::flush() {
  // A batch queued before this block has run by now; the rebuild it queued may still wait
  // behind this block, so it is made here.
  onWriter([this] {
    if (rebuildQueued_ || dirty_) publish();
  });
}

void AddressStore::queueImport(bool sweep, ImportDone done) {
  queue_->async([weak = weak_from_this(), sweep, done = std::move(done)] {
    const auto self = weak.lock();
    if (!self) return;
    const ImportCounts counts = self->runSources(sweep);
    // The extensions' copies of the lists follow every import.
    AccountModel::SaveAddressesToAppGroup();
    self->dirty_ = true;
    self->settle(done ? std::function<void()>([done, counts] { done(counts); }) : std::function<void()>());
  });
}

void AddressStore::ImportAddressesGroups(ImportDone done) { queueImport(false, std::move(done)); }
void AddressStore::SynchAddressesGroups(ImportDone done) { queueImport(true, std::move(done)); }

// ---- Sender ids ----

qint64 AddressStore::knownSenderId(const QString& mail) const {
  std::shared_lock lock(sendersMutex_);
  return senders_.value(lowered(mail), 0);
}

struct AddressStore::Backfill {
  std::shared_ptr<AccountStore> store;
  std::function<bool()> paused;
  std::function<void(qint64)> done;
  qint64 updated = 0;
};

void AddressStore::backfillLater(std::shared_ptr<AccountStore> store, std::function<bool()> paused, std::function<void(qint64)> done) {
  if (!store) return;
  backfillStep(std::make_shared<Backfill>(Backfill{std::move(store), std::move(paused), std::move(done)}), 0);
}

void AddressStore::backfillStep(std::shared_ptr<Backfill> walk, int delayMs) {
  auto step = [weak = weak_from_this(), walk] {
    const auto self = weak.lock();
    if (!self) return;
    SenderBackfill::Hooks hooks;
    if (walk->paused) hooks.stop = walk->paused;
    const SenderBackfill::Result r = SenderBackfill::run(*walk->store, *self, hooks);
    walk->updated += r.updated;
    if (r.stopped) {
      // A sync is writing this account: looked at again later, from the rows still at 0.
      self->backfillStep(walk, self->backfillPauseMs_);
      return;
    }
    if (walk->updated > 0) SystemLog(kLogWordDebug, QStringLiteral("Sender ids given to %1 stored messages").arg(walk->updated));
    if (walk->done) walk->done(walk->updated);
  };
  const auto worker = KScheduler::globalQueue(QueuePriority::Background);
  if (delayMs <= 0) worker->async(std::move(step));
  else KScheduler::shared().after(std::chrono::milliseconds(delayMs), worker, std::move(step));
}

qint64 AddressStore::senderIdForMail(const QString& mail) {
  const QList<qint64> ids = idsForChunk({mail});
  return ids.value(0, 0);
}

QList<qint64> AddressStore::idsForChunk(const QStringList& mails) {
  QList<qint64> ids(mails.size(), 0);
  QStringList missing;
  QSet<QString> asked;
  // Before the load has finished, the map is not the table's yet: the answer waits for it.
  if (!sendersLoaded_.load()) onWriter([] {});
  {
    std::shared_lock lock(sendersMutex_);
    for (qsizetype i = 0; i < mails.size(); ++i) {
      const QString key = lowered(mails[i].trimmed());
      if (key.isEmpty()) continue;
      ids[i] = senders_.value(key, 0);
      if (ids[i] == 0 && !asked.contains(key)) {
        asked.insert(key);
        missing << key;
      }
    }
  }
  if (missing.isEmpty()) return ids;
  const QList<qint64> made = onWriter([&] { return runSenderIds(missing); });
  QHash<QString, qint64> byMail;
  for (qsizetype i = 0; i < missing.size(); ++i) byMail.insert(missing[i], made.value(i, 0));
  for (qsizetype i = 0; i < mails.size(); ++i) {
    if (ids[i] == 0) ids[i] = byMail.value(lowered(mails[i].trimmed()), 0);
  }
  return ids;
}

}  // namespace skylark
