// Import keys: Nettle's SHA-256 (the CPU's SHA instructions where it has them, three times
// GnuTLS's own code here) fed in runs of lines (a call per line costs several times the reading
// of the file).
#include "backends/pop_local/ImportKey.h"

#include <nettle/sha2.h>

#include <cstring>
#include <string_view>

#include "store/DbConnection.h"
#include "store/DbCursor.h"

namespace skylark {

namespace {

// The fields left out of the key: other programs rewrite them in the file as the user reads.
bool rewrittenField(const char* p, qsizetype n) {
  // Written in lower case but compared without regard to case. The lengths must match as well, so
  // "Status" is left out while "Status-Info" stays in the key.
  static constexpr std::string_view kNames[] = {"status", "x-status", "x-mozilla-status", "x-mozilla-status2", "x-keywords",
                                                "x-uid", "content-length", "lines"};
  for (const std::string_view name : kNames) {
    if (n == qsizetype(name.size()) && qstrnicmp(p, name.data(), n) == 0) return true;
  }
  return false;
}

// One running SHA-256: successive adds give the same digest as a single add of the joined bytes.
class Hash {
 public:
  Hash() { sha256_init(&ctx_); }
  // The bytes with each CR LF as LF.
  void addLf(const char* p, qsizetype n) {
    const char* end = p + n;
    while (p < end) {
      const char* cr = static_cast<const char*>(std::memchr(p, '\r', size_t(end - p)));
      if (!cr) {
        add(p, end - p);
        return;
      }
      // "a\r\nb" is hashed as "a" and then "\nb". A CR with no LF after it stays in the hash, also
      // when it is the last byte.
      if (cr + 1 < end && cr[1] == '\n') {
        add(p, cr - p);
        p = cr + 1;  // the LF starts the next run
      } else {
        add(p, cr + 1 - p);
        p = cr + 1;
      }
    }
  }
  void add(const char* p, qsizetype n) {
    if (n > 0) sha256_update(&ctx_, size_t(n), reinterpret_cast<const uint8_t*>(p));
  }
  QByteArray result() {
    QByteArray out(ImportKey::kSize, '\0');
    sha256_digest(&ctx_, SHA256_DIGEST_SIZE, reinterpret_cast<uint8_t*>(out.data()));
    return out;
  }

 private:
  sha256_ctx ctx_;
};

}  // namespace

// Walks the header once, noting stretches of kept lines rather than hashing line by line. For "A:
// 1\nStatus: RO\nB: 2\n\nhi" the runs are 0-5 and 16-21, and the body starts at 21 with the blank
// line. Runs begin and end at line boundaries, so addLf never sees a CR LF split over two calls.
ImportKey::Digest ImportKey::Of(const QByteArray& message) {
  const char* const base = message.constData();
  const qsizetype size = message.size();
  // The header: fields and their continuation lines, up to the first blank line.
  qsizetype pos = 0, bodyStart = size;
  qsizetype keptFrom = 0;  // start of the run of header lines kept so far
  QByteArray messageIdField;
  bool inMessageId = false, skipping = false;
  struct Run {
    qsizetype from, to;
  };
  QList<Run> runs;
  while (pos < size) {
    const char* nl = static_cast<const char*>(std::memchr(base + pos, '\n', size_t(size - pos)));
    const qsizetype end = nl ? nl - base + 1 : size;
    const qsizetype len = end - pos;
    const char* line = base + pos;
    // The blank line belongs to the body. If there is none, bodyStart stays at the end and the
    // whole message is header.
    if ((len == 1 && line[0] == '\n') || (len == 2 && line[0] == '\r' && line[1] == '\n')) {
      bodyStart = pos;
      break;
    }
    const bool continuation = line[0] == ' ' || line[0] == '\t';
    if (!continuation) {
      inMessageId = false;
      const char* colon = static_cast<const char*>(std::memchr(line, ':', size_t(len)));
      const qsizetype nameLen = colon ? colon - line : 0;
      const bool drop = colon && rewrittenField(line, nameLen);
      // Closes the current run before the first dropped field. Neighbouring dropped fields need no
      // further run, and continuation lines leave skipping as it is, so they share their field's
      // fate.
      if (drop && !skipping) {
        runs.append({keptFrom, pos});
        skipping = true;
      } else if (!drop && skipping) {
        keptFrom = pos;
        skipping = false;
      }
      if (colon && nameLen == 10 && qstrnicmp(line, "message-id", 10) == 0) {
        inMessageId = true;
        // A later Message-ID field replaces an earlier one; the continuation lines that follow are
        // appended to it.
        messageIdField = QByteArray(colon + 1, len - nameLen - 1);
      }
    } else if (inMessageId) {
      messageIdField.append(line, len);
    }
    pos = end;
  }
  // The last run is still open unless the header ended in a dropped field.
  if (!skipping) runs.append({keptFrom, bodyStart});

  Digest d;
  // Folds and repeated blanks become single spaces, so a refolded field gives the same identifier.
  d.messageId = QString::fromUtf8(messageIdField.simplified());
  Hash h;
  const QByteArray id = d.messageId.toUtf8();
  h.add(id.constData(), id.size());
  // The zero byte separates the identifier from the header that follows. Changing this order or
  // the dropped fields changes the keys, and messages already recorded would no longer be
  // recognised.
  h.add("\0", 1);
  for (const Run& r : runs) h.addLf(base + r.from, r.to - r.from);
  h.addLf(base + bodyStart, size - bodyStart);
  d.key = h.result();
  return d;
}

// Derived from the key alone, so the same message gets the same identifier on each import; 16
// bytes give 32 hex digits.
QString ImportKey::MissingId(const QByteArray& key) {
  return QString::fromLatin1(key.left(16).toHex()) + QStringLiteral("@import.invalid");
}

// The key's hex digits tell apart two messages that share a Message-ID. A local part "ab+1" is
// kept as "ab1", and the cut to 64 characters comes before the filter.
QString ImportKey::SecondId(const QByteArray& key, const QString& messageId) {
  QString local = messageId;
  if (local.startsWith(QLatin1Char('<'))) local.remove(0, 1);
  if (local.endsWith(QLatin1Char('>'))) local.chop(1);
  local = local.section(QLatin1Char('@'), 0, 0);
  // Only what an identifier may hold, and not too much of it.
  QString clean;
  for (const QChar c : local.left(64))
    if (c.isLetterOrNumber() && c.unicode() < 128) clean += c;
    else if (c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('_')) clean += c;
  return QString::fromLatin1(key.left(16).toHex()) + QLatin1Char('.') + clean + QStringLiteral("@import.invalid");
}

// With no helpers the keyer still works, as take() keys each run itself.
ImportKeyer::ImportKeyer(int helpers) {
  for (int i = 0; i < helpers; ++i) threads_.emplace_back([this] { work(); });
}

// A helper in the middle of a run finishes it before it sees stop_; runs not yet begun are
// dropped. The joins come before the members the helpers use are destroyed.
ImportKeyer::~ImportKeyer() {
  {
    std::lock_guard l(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
}

// Runs without the mutex: state 1, set under the lock beforehand, leaves the run to one thread.
void ImportKeyer::key(Run& run) {
  run.digests.resize(run.data.size());
  for (size_t i = 0; i < run.data.size(); ++i) run.digests[i] = ImportKey::Of(run.data[i]);
}

// Expects the lock held and returns with it held. It is released around the notify so that the
// woken helper need not wait for it; busy helpers look for runs again before they sleep.
void ImportKeyer::seal(std::unique_lock<std::mutex>& l) {
  runs_.back().state = 0;
  const bool wake = idle_ > 0;
  l.unlock();
  if (wake) work_.notify_one();
  l.lock();
}

void ImportKeyer::add(const QByteArray& message) {
  std::unique_lock l(mutex_);
  // The back run may be sealed, or take() may have keyed it while it was still gathering; either
  // way a new one is started.
  if (runs_.empty() || runs_.back().state != -1) runs_.emplace_back();
  Run& run = runs_.back();
  run.data.push_back(message);
  run.bytes += message.size();
  ++count_;
  bytes_ += message.size();
  if (run.data.size() >= kRun || run.bytes >= kRunBytes) seal(l);
}

bool ImportKeyer::full() const {
  std::lock_guard l(mutex_);
  return count_ >= kAhead || bytes_ >= kAheadBytes;
}

size_t ImportKeyer::waiting() const {
  std::lock_guard l(mutex_);
  return count_;
}

void ImportKeyer::work() {
  std::unique_lock l(mutex_);
  for (;;) {
    if (stop_) return;
    // Runs are begun strictly from the front, so runs_[begun_] is the only candidate. If it is
    // still gathering, there is nothing to do yet.
    if (begun_ >= runs_.size() || runs_[begun_].state != 0) {
      ++idle_;
      work_.wait(l);
      --idle_;
      continue;
    }
    // A run stays where it is while others are added behind it or taken before it.
    Run& run = runs_[begun_++];
    run.state = 1;
    l.unlock();
    key(run);
    l.lock();
    // Set under the lock, as the caller may empty and remove the run once it sees state 2; the
    // helper does not touch the run after this.
    run.state = 2;
    if (taking_) keyed_.notify_one();
  }
}

ImportKey::Digest ImportKeyer::take() {
  std::unique_lock l(mutex_);
  // With nothing handed in, the digest comes back empty instead of blocking.
  if (runs_.empty()) return {};
  Run& front = runs_.front();
  // Includes a run still gathering: with five messages in it, this call keys all five and the next
  // four calls find their digests ready.
  if (front.state <= 0) {
    // No helper has come to it: keyed here rather than waited for.
    front.state = 1;
    // An unbegun front run means begun_ was 0; counting it now keeps helpers from picking it up
    // while the lock is released.
    ++begun_;
    l.unlock();
    key(front);
    l.lock();
    front.state = 2;
  }
  taking_ = true;
  // Passes at once when the run was keyed above; otherwise a helper holds it and will notify.
  keyed_.wait(l, [&] { return front.state == 2; });
  taking_ = false;
  ImportKey::Digest d = std::move(front.digests[front.taken]);
  bytes_ -= front.data[front.taken].size();
  // Lets go of the message now rather than when its whole run has been taken.
  front.data[front.taken] = QByteArray();
  --count_;
  if (++front.taken == front.data.size()) {
    runs_.pop_front();
    // begun_ counts from the front, so removing a begun run moves it down with the others: 3 begun
    // runs become 2.
    --begun_;
  }
  return d;
}

// The declared rowid is an ordinary column that hides SQLite's built-in one of that name.
bool ImportKey::ensure(DbConnection& db) {
  return db.executeStatements(QStringLiteral("create table if not exists ImportKey (key BLOB PRIMARY KEY, rowid INTEGER)"));
}

// Reads all keys into memory at once, so a lookup per message needs no query.
QSet<QByteArray> ImportKey::load(DbConnection& db) {
  QSet<QByteArray> keys;
  DbCursor c = db.executeQuery(QStringLiteral("select key from ImportKey"));
  while (c.next()) keys.insert(c.dataForColumn(0));
  return keys;
}

// Recording a key that is already there replaces its row, so the newest rowid stands.
bool ImportKey::record(DbConnection& db, const QByteArray& key, qint64 rowid) {
  return db.executeUpdate(QStringLiteral("insert or replace into ImportKey (key, rowid) values (?, ?)"), {key, rowid});
}

}  // namespace skylark
