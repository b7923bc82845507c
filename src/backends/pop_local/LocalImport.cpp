// The import of old mail into a local account: the walk, the readers, the keys and the batches.
#include "backends/pop_local/LocalImport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "accounts/AccountModel.h"
#include "backends/pop_local/EmlxReader.h"
#include "backends/pop_local/LocalAccount.h"
#include "backends/pop_local/MboxReader.h"
#include "backends/pop_local/PopNeighbours.h"
#include "core/LogSink.h"
#include "model/FolderModel.h"
#include "model/LightModelExtension.h"
#include "model/UidFlags.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"
#include "store/AccountStore.h"
#include "store/DbQuill.h"
#include "store/DetailLoader.h"
#include "store/MessageIntake.h"
#include "store/MessageRows.h"
#include "store/MessageStore.h"

namespace skylark {

namespace {

// The limit comes from the reader, while the reason texts below and in readFile spell out 64 MB;
// change them together.
constexpr qint64 kFileCap = EmlxReader::kPartCap;  // one message file
// 1000 / 34 is a little over 29 a second, which stays under the 30 the progress view is promised.
constexpr qint64 kPublishEveryMs = 34;             // at most 30 views a second
constexpr qint64 kShowEveryMs = 1000;              // the list of a folder at most once a second

// These texts are both the keys of the summary's skipped map and the words the user reads after
// the count, as in "3 not message files". Two wordings for one reason would show as two entries.
// The limits named in them are plain text and don't follow the options.
const QString kReasonDeleted = QStringLiteral("marked deleted");
const QString kReasonTooLarge = QStringLiteral("larger than 64 MB");
const QString kReasonNotMail = QStringLiteral("not message files");
const QString kReasonLinks = QStringLiteral("links to folders");
const QString kReasonDepth = QStringLiteral("deeper than 64 folders");
const QString kReasonEntries = QStringLiteral("beyond 2,000,000 entries");
const QString kReasonUnreadable = QStringLiteral("unreadable folders");

// Starts at its first use and is shared by all imports. It measures elapsed time only, so a change
// of the system's clock does not upset the intervals.
QElapsedTimer& clock() {
  static QElapsedTimer t = [] {
    QElapsedTimer e;
    e.start();
    return e;
  }();
  return t;
}

// An empty result always comes with a text in `why`; the pointer must not be null. An empty file
// is a valid result with no bytes.
std::optional<QByteArray> readFile(const QString& path, QString* why) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    *why = f.errorString();
    return std::nullopt;
  }
  // A file of exactly the cap is accepted. A larger one is refused by its size, before its content
  // is read into memory.
  if (f.size() > kFileCap) {
    *why = QStringLiteral("larger than 64 MB");
    return std::nullopt;
  }
  QByteArray data = f.read(kFileCap + 1);
  if (f.error() != QFileDevice::NoError) {
    *why = f.errorString();
    return std::nullopt;
  }
  return data;
}

// The number is written for the user's locale: 1 gives "1 message added", and 1200 gives "1,200
// messages added" in an English one.
QString plural(qint64 n, const char* one, const char* many) {
  return QLocale().toString(n) + QLatin1Char(' ') + QString::fromLatin1(n == 1 ? one : many);
}

}  // namespace

// The one batch that is being parsed while the next is gathered. A future from std::async waits
// for its task when destroyed, so dropping this object also waits for the parsing threads.
struct LocalImport::InFlight {
  std::future<QList<Parsed>> parsed;
};

// ---- Summary ----

qint64 ImportSummary::skippedCount() const {
  // Adds up the reasons: 2 marked deleted and 3 not message files make 5.
  qint64 n = 0;
  for (qint64 v : skipped) n += v;
  return n;
}

QString ImportSummary::text() const {
  // An error stands in for the whole sentence; the counts are not shown beside it.
  if (error) return error.description;
  QStringList parts;
  // The number added is told even when it is 0; the other parts appear only when they have
  // something to say. With 12 added, 3 known, 2 deleted and 1 failed: "12 messages added, 3
  // already there; skipped: 2 marked deleted; 1 could not be imported."
  parts << plural(added, "message added", "messages added");
  if (already > 0) parts << QObject::tr("%1 already there").arg(QLocale().toString(already));
  QString out = parts.join(QStringLiteral(", "));
  if (!skipped.isEmpty()) {
    QStringList reasons;
    for (auto it = skipped.cbegin(); it != skipped.cend(); ++it) reasons << QStringLiteral("%1 %2").arg(QLocale().toString(it.value()), it.key());
    out += QObject::tr("; skipped: %1").arg(reasons.join(QStringLiteral(", ")));
  }
  if (failed > 0) out += QObject::tr("; %1 could not be imported").arg(QLocale().toString(failed));
  if (canceled) out += QObject::tr("; stopped before the end");
  out += QLatin1Char('.');
  // Notices follow the sentence, each on a line of its own.
  for (const QString& n : notices) out += QLatin1Char('\n') + n;
  return out;
}

// ---- Progress ----

std::unique_ptr<ImportProgressView> NoImportProgressWindow::begin(const QString& title, std::function<void()>) {
  class LogView final : public ImportProgressView {
   public:
    explicit LogView(QString title) : title_(std::move(title)) { SystemLog(kLogWordDebug, title_); }
    void progressed(qint64, qint64, const QString&) override {}
    void ended(const QString& text, bool failed) override {
      SystemLog(failed ? kLogWordError : kLogWordDebug, QStringLiteral("%1: %2").arg(title_, text));
    }

   private:
    QString title_;
  };
  // The cancel function is dropped here: the log offers nothing to press.
  return std::make_unique<LogView>(title);
}

QString LocalImport::ProgressText(const Counters& c) {
  // The counters are read while the import may still be raising them, so the two numbers can be a
  // moment apart.
  const qint64 added = c.added.load(), already = c.already.load();
  QString text = plural(added, "message added", "messages added");
  if (already > 0) text += QObject::tr(", %1 already there").arg(QLocale().toString(already));
  return text;
}

LocalImport::LocalImport(std::shared_ptr<AccountModel> account, std::shared_ptr<PopNeighbours> neighbours, Options options)
    : account_(std::move(account)), neighbours_(std::move(neighbours)), options_(options) {}

// To be called before the import starts, since publish reads both without a lock. An empty `post`
// sends the blocks to the main queue; an empty `tick` turns progress off.
void LocalImport::setProgress(std::function<void(std::function<void()>)> post, std::function<void(const Counters&)> tick) {
  post_ = std::move(post);
  tick_ = std::move(tick);
}

void LocalImport::publish(bool force) {
  if (!tick_) return;
  const qint64 now = clock().elapsed();
  // `force` lifts only this time limit, not the rule of one waiting block below.
  if (!force && now - lastPublishMs_ < kPublishEveryMs) return;
  // One block at a time: a view thread that falls behind gets fewer, never a queue of them.
  if (publishPending_->exchange(true)) return;
  lastPublishMs_ = now;
  counters_.publishes.fetch_add(1);
  auto pending = publishPending_;
  auto tick = tick_;
  // A plain pointer into this object, so the import must outlive the blocks it posts. In Start,
  // the closing block holds the import and is posted after them.
  const Counters* counters = &counters_;
  auto block = [pending, tick, counters] {
    // Cleared before the counters are read: a change made while the view is drawing can then post
    // a block of its own.
    pending->store(false);
    tick(*counters);
  };
  if (post_) post_(block);
  else MainQueue::shared()->async(block);
}

void LocalImport::showNew(const FolderPtr& folder, const QList<LightModelPtr>& inserted, bool force) {
  // Rows wait here by folder between two showings. A call with a null folder, an empty list and
  // `force` adds nothing and only shows what is left, which is how an import ends.
  if (folder && !inserted.isEmpty()) unshown_[folder] << inserted;
  const qint64 now = clock().elapsed();
  if (!force && now - lastShownMs_ < kShowEveryMs) return;
  lastShownMs_ = now;
  if (neighbours_) {
    // The list takes new rows newest first, as every intake hands them; files keep no such order.
    for (auto it = unshown_.begin(); it != unshown_.end(); ++it) {
      // Messages with equal dates keep the order in which they were stored.
      std::stable_sort(it.value().begin(), it.value().end(),
                       [](const LightModelPtr& a, const LightModelPtr& b) { return a->senderDate() > b->senderDate(); });
      neighbours_->AddLayoutMessages(it.key(), it.value());
    }
    // Told once after all folders' lists, not once for each.
    if (!unshown_.isEmpty()) neighbours_->FolderCountChanged();
  }
  // Cleared even with no neighbours to tell, so a long import does not hold on to every record it
  // stored.
  unshown_.clear();
}

// ---- Folders and the walk ----

void LocalImport::skip(const QString& reason, qint64 n) {
  // Without this, a count of 0 would still make an entry in the map and the summary would say "0
  // marked deleted".
  if (n <= 0) return;
  summary_.skipped[reason] += n;
  // Counted twice on purpose: the summary belongs to the importing thread, the atomic counter is
  // what the progress block may read from another one.
  counters_.skipped.fetch_add(n);
}

FolderPtr LocalImport::folderFor(const QString& name, const FolderPtr& parent) {
  // No name of its own means the parent itself, which is null at the top level.
  if (name.isEmpty()) return parent;
  return LocalAccount::CreateFolderIn(*account_, name, parent);
}

void LocalImport::addFile(const QString& path, const FolderPtr& parent, const FolderPtr& folder, QList<Source>* out) {
  const QFileInfo info(path);
  const QString name = info.fileName();
  // The ending decides first, and the content is looked at only for names that are neither of the
  // two message kinds.
  if (EmlxReader::IsEmlx(name)) {
    out->append({path, Source::Emlx, folder});
  } else if (name.endsWith(QLatin1String(".eml"), Qt::CaseInsensitive)) {
    out->append({path, Source::Eml, folder});
  } else if (MboxReader::LooksLikeMbox(path)) {
    // "mbox" inside an exported "X.mbox" folder holds X's messages; "Y.mbox" and another
    // program's "Y" (beside "Y.msf") are folder Y.
    if (name == QLatin1String("mbox")) {
      out->append({path, Source::Mbox, folder});
    } else {
      QString bare = name;
      // The 5 characters are ".mbox": "Work.mbox" becomes folder "Work", while a bare "Work" is
      // used as it stands.
      if (bare.endsWith(QLatin1String(".mbox"), Qt::CaseInsensitive)) bare.chop(5);
      out->append({path, Source::Mbox, folderFor(bare, parent)});
    }
  } else if (!name.endsWith(QLatin1String(".msf"), Qt::CaseInsensitive)) {
    // Files ending in ".msf" pass without being counted, as they only accompany a mailbox; other
    // files are reported as not mail.
    skip(kReasonNotMail);
  }
}

// `folder` receives the messages found directly in this directory, `parent` is where new folders
// are made. They differ when the target is a standard folder: messages go into it, but new folders
// start at the top level.
void LocalImport::walk(const QString& dir, const FolderPtr& parent, const FolderPtr& folder, int depth, QList<Source>* out) {
  QDir d(dir);
  if (!d.exists() || !d.isReadable()) {
    skip(kReasonUnreadable);
    return;
  }
  // Sorted by name, so the same tree is read in the same order each time. Hidden entries are
  // included.
  const QFileInfoList entries =
      d.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  for (const QFileInfo& e : entries) {
    if (canceled_.load()) return;
    // Counted over the whole import, not per directory. Entries past the limit are passed over,
    // but each one met is still counted for the summary.
    if (++entries_ > options_.maxEntries) {
      skip(kReasonEntries);
      continue;
    }
    // A link to a folder could lead back up the tree and make the walk go round. Links to files
    // are not affected; they are read as files below.
    if (e.isSymLink() && e.isDir()) {
      skip(kReasonLinks);
      continue;
    }
    if (e.isDir()) {
      // The chosen directory has depth 0, so with a limit of 64 a folder at depth 64 is still read
      // and one at 65 is skipped with all it holds.
      if (depth + 1 > options_.maxDepth) {
        skip(kReasonDepth);
        continue;
      }
      const QString name = e.fileName();
      // A directory that is no mailbox makes no folder: what lies in it goes where its parent's
      // content goes.
      FolderPtr sub = folder, subParent = parent;
      if (name.endsWith(QLatin1String("mbox"), Qt::CaseInsensitive) || name.endsWith(QLatin1String(".sbd"), Qt::CaseInsensitive)) {
        QString bare = name;
        // Cuts from the last dot: "Work.sbd" has 8 characters with the dot at 4, so 4 are cut and
        // "Work" remains. A directory called just "mbox" has no ending to cut and keeps its name.
        if (bare.endsWith(QLatin1String(".sbd"), Qt::CaseInsensitive) || bare.endsWith(QLatin1String(".mbox"), Qt::CaseInsensitive))
          bare.chop(bare.size() - bare.lastIndexOf(QLatin1Char('.')));
        sub = folderFor(bare, parent);
        // Mailboxes inside become children: "2020" within "Work.sbd" is folder "Work/2020". The
        // file "Work" beside it leads to the same "Work" folder, because an existing folder is
        // answered rather than made again.
        subParent = sub;
      }
      walk(e.filePath(), subParent, sub, depth + 1, out);
    } else if (e.isFile()) {
      addFile(e.filePath(), parent, folder, out);
    }
  }
}

// ---- The import ----

bool LocalImport::loadKeys() {
  const AccountStorePtr store = account_ ? account_->store() : nullptr;
  const DbQuillPtr data = store ? store->dbData() : nullptr;
  // With no database the import does not start: without the keys every message would look new.
  if (!data) return false;
  bool ok = false;
  // The block writes to locals by reference, so it must have run by the time this call returns.
  // The key table is made first if needed, so a first import loads an empty set.
  data->inDatabase([&](DbConnection* db) {
    if (!db || !ImportKey::ensure(*db)) return;
    keys_ = ImportKey::load(*db);
    ok = true;
  });
  return ok;
}

namespace {
// One import at a time into an account: two at once would each take the other's messages for
// new. Imports into other accounts share nothing and run beside it. The locks are keyed by the
// account's data folder, so two objects of one account share theirs; an unused lock goes.
std::shared_ptr<std::mutex> importMutex(const std::shared_ptr<AccountModel>& account) {
  static std::mutex guard;
  static std::map<QString, std::weak_ptr<std::mutex>> locks;
  const QString key = account ? account->accountPath() : QString();
  // Guards the map only, for the short time of the look-up; the wait for another import happens
  // later, in the caller.
  std::lock_guard lock(guard);
  for (auto it = locks.begin(); it != locks.end();) it = it->second.expired() ? locks.erase(it) : std::next(it);
  // A missing key gets an empty entry, which locks to null just as an expired one does, so both
  // cases lead to a new mutex. The map keeps only weak pointers; the importers own the mutex.
  std::shared_ptr<std::mutex> m = locks[key].lock();
  if (!m) {
    m = std::make_shared<std::mutex>();
    locks[key] = m;
  }
  return m;
}
}  // namespace

ImportSummary LocalImport::ImportPaths(const QStringList& paths, const FolderPtr& target) {
  // Declared before the lock so that it is destroyed after it: the mutex must still exist when it
  // is released.
  const std::shared_ptr<std::mutex> held = importMutex(account_);
  std::lock_guard lock(*held);
  summary_ = ImportSummary();
  if (!account_ || !account_->messages() || !loadKeys()) {
    summary_.error = Error(kSkylarkErrorDomain, 1, QObject::tr("The account's store is not open."));
    return summary_;
  }
  const FolderPtr inbox = account_->GetStandardFolder(kFolderInbox);
  // Walked first: the total is known before the first message is read.
  QList<Source> sources;
  for (const QString& path : paths) {
    const QFileInfo info(path);
    FolderPtr folder = target ? target : inbox;
    // New folders go under a user folder but not under a standard one. Dropped on "Old", a tree's
    // "Work.mbox" becomes "Old/Work"; dropped on the Inbox, it becomes "Work".
    FolderPtr parent = target && target->standardFolderid() == 0 ? target : nullptr;
    if (!target && path.endsWith(QLatin1String("mbox"), Qt::CaseInsensitive) && info.isDir()) {
      QString bare = info.fileName();
      // Takes off the last dotted part only: "Mail.2019.mbox" gives "Mail.2019".
      if (bare.contains(QLatin1Char('.'))) bare = bare.section(QLatin1Char('.'), 0, -2);
      folder = folderFor(bare, nullptr);
      parent = folder;
    }
    if (!folder) {
      summary_.error = Error(kSkylarkErrorDomain, 2, QObject::tr("The account has no Inbox."));
      return summary_;
    }
    if (info.isSymLink() && info.isDir()) {
      skip(kReasonLinks);
    } else if (info.isDir()) {
      walk(path, parent, folder, 0, &sources);
    } else if (info.isFile()) {
      // A single file may be a mailbox under any name. If it is not recognised as one and has
      // neither message ending, its first line is tested; at most 1000 bytes are read, so a huge
      // file without line breaks costs little.
      if (MboxReader::LooksLikeMbox(path) || (!EmlxReader::IsEmlx(path) && !path.endsWith(QLatin1String(".eml"), Qt::CaseInsensitive) &&
                                              [&] {
                                                QFile f(path);
                                                if (!f.open(QIODevice::ReadOnly)) return false;
                                                const QByteArray first = f.readLine(1000);
                                                return MboxReader::IsFromLine(first.constData(), first.size());
                                              }())) {
        // A file handed over by itself goes where it was dropped.
        sources.append({path, Source::Mbox, folder});
      } else {
        addFile(path, parent, folder, &sources);
      }
    } else {
      // Neither folder nor file, for example a path that no longer exists: counted as a failure,
      // and the other paths go on.
      ++summary_.failed;
      counters_.failed.fetch_add(1);
    }
  }
  qint64 total = 0;
  for (const Source& s : sources) total += QFileInfo(s.path).size();
  // The total is in bytes, as is the progress, so one large mailbox weighs more than many small
  // files.
  counters_.total.store(total);
  publish(true);

  int missingParts = 0;
  // Made at the first mailbox and kept for the rest, so its threads are started once, and not at
  // all for an import of single files.
  std::optional<ImportKeyer> keyers;
  for (const Source& s : sources) {
    if (canceled_.load()) break;
    // Positions in a mailbox count from its own start; this is what the earlier sources add up to.
    // With 1000 bytes before and a position of 250, the progress is 1250.
    const qint64 before = counters_.done.load();
    if (s.kind == Source::Mbox) {
      if (!keyers) keyers.emplace(ImportKeyer::kHelpers);
      ImportKeyer& keyer = *keyers;
      Error e;
      const auto reader = MboxReader::open(s.path, &e);
      if (!reader) {
        ++summary_.failed;
        counters_.failed.fetch_add(1);
        SystemLog(kLogWordError, QStringLiteral("[%1] Import %2").arg(account_->mail(), e.description));
        continue;
      }
      // The keyer keys the messages on its threads while the reader splits the next ones; they
      // are queued in the file's order.
      std::deque<MboxMessage> read;
      std::deque<qint64> positions;
      auto queueOldest = [&] {
        Raw raw;
        // Digests come back in the order the messages were added, so this one belongs to the front
        // of `read`. Each add needs its one push and each take its one pop, or messages would get
        // each other's keys.
        raw.digest = keyer.take();
        raw.data = std::move(read.front().data);
        // A message without status marks in its mailbox is taken as read, so old mail does not
        // arrive as a flood of unread messages.
        raw.flags = read.front().hasMarks ? read.front().flags : kFlagSeen;
        raw.folder = s.folder;
        queue(std::move(raw));
        counters_.done.store(before + positions.front());
        read.pop_front();
        positions.pop_front();
        publish(false);
      };
      while (auto m = reader->next()) {
        // Given to the keyer before the move on the next line, which leaves `m` without its bytes.
        keyer.add(m->data);
        read.push_back(std::move(*m));
        positions.push_back(reader->position());
        // Bounds how many messages are held in memory: once the keyer is full, the oldest goes on
        // before another is read.
        if (keyer.full()) queueOldest();
        if (canceled_.load()) break;
      }
      while (!read.empty() && !canceled_.load()) queueOldest();
      while (keyer.waiting() > 0) (void)keyer.take();  // what a cancel left
      // A mailbox that breaks off counts as one failure; the messages read before the break are
      // kept.
      if (reader->error()) {
        ++summary_.failed;
        counters_.failed.fetch_add(1);
        SystemLog(kLogWordError, QStringLiteral("[%1] Import %2 %3").arg(account_->mail(), s.path, reader->error().description));
      }
      // Read after the loop, when the reader has counted all it passed over.
      skip(kReasonDeleted, reader->counts().deleted);
      skip(kReasonTooLarge, reader->counts().tooLarge);
    } else {
      QString why;
      const std::optional<QByteArray> file = readFile(s.path, &why);
      std::optional<QByteArray> message;
      if (file && s.kind == Source::Emlx) {
        // Gets the path as well as the bytes, since parts of such a message can lie in files
        // beside it. `missingParts` below counts the messages affected, not the parts.
        const EmlxReader::Result r = EmlxReader::Read(s.path, *file);
        message = r.message;
        if (r.missingParts > 0) ++missingParts;
      } else if (file) {
        message = file;
      }
      if (!message) {
        SystemLog(kLogWordError, QStringLiteral("[%1] ImportEml %2 %3").arg(account_->mail(), s.path, why));
        ++summary_.failed;
        counters_.failed.fetch_add(1);
      } else {
        Raw raw;
        raw.digest = ImportKey::Of(*message);
        raw.data = std::move(*message);
        raw.folder = s.folder;
        queue(std::move(raw));
      }
      // Moves on for a failed file too, so that a few unreadable files do not keep the progress
      // short of its total.
      counters_.done.store(before + QFileInfo(s.path).size());
      publish(false);
    }
  }
  // Waits for the last batch to be parsed and stored; until then the summary's counts are not
  // final.
  flush(true);
  if (missingParts > 0)
    summary_.notices << QObject::tr("%1 imported without their attachments, whose files were not found.")
                            .arg(plural(missingParts, "message was", "messages were"));
  summary_.canceled = canceled_.load();
  // Shows the rows the one-second limit was still holding back.
  showNew(nullptr, {}, true);
  publish(true);
  return summary_;
}

bool LocalImport::ImportMessage(const QByteArray& data, const FolderPtr& folder, ImportSummary* summary) {
  const std::shared_ptr<std::mutex> held = importMutex(account_);
  std::lock_guard lock(*held);
  summary_ = ImportSummary();
  // On this way out the caller's `summary` is not written.
  if (!folder || !account_ || !account_->messages() || !loadKeys()) return false;
  Raw raw;
  raw.digest = ImportKey::Of(data);
  raw.data = data;
  raw.folder = folder;
  queue(std::move(raw));
  flush(true);
  showNew(nullptr, {}, true);
  if (summary) *summary = summary_;
  // A message already in the store is a success: dropping it twice answers true both times.
  return summary_.failed == 0 && (summary_.added + summary_.already) > 0;
}

void LocalImport::queue(Raw raw) {
  // Known already: never parsed, never stored again.
  if (keys_.contains(raw.digest.key)) {
    ++summary_.already;
    counters_.already.fetch_add(1);
    return;
  }
  // Entered before the message is stored, so a copy in the same batch is caught too. store() takes
  // the key out again when the intake gives the record no row.
  keys_.insert(raw.digest.key);
  // A batch belongs to one folder, because store() files all of it under the folder of its first
  // message. A change of folder closes the batch early.
  if (!gathering_.isEmpty() && gathering_.last().folder != raw.folder) flush(false);
  gatheringBytes_ += raw.data.size();
  gathering_.append(std::move(raw));
  // Either limit closes the batch: the count for many small messages, the bytes for a few large
  // ones.
  if (gathering_.size() >= options_.batch || gatheringBytes_ >= options_.batchBytes) flush(false);
}

// Parsing and storing overlap by one batch. When A is full its parsing starts; when B is full its
// parsing starts and A is stored meanwhile. With `last`, B is waited for and stored as well.
// Storing stays on the importing thread, in the order gathered.
void LocalImport::flush(bool last) {
  std::shared_ptr<InFlight> next;
  if (!gathering_.isEmpty() && !canceled_.load()) {
    next = std::make_shared<InFlight>();
    QList<Raw> batch = std::move(gathering_);
    // The task uses this object, so its future must be waited for before the import goes away.
    next->parsed = std::async(std::launch::async, [this, batch = std::move(batch)]() mutable { return parse(std::move(batch)); });
  }
  // Also needed after the move, which leaves the list in no promised state, and after a cancel,
  // where what was gathered is dropped.
  gathering_.clear();
  gatheringBytes_ = 0;
  // The batch before is stored while this one is parsed.
  if (inflight_) {
    QList<Parsed> done = inflight_->parsed.get();
    inflight_.reset();
    // After a cancel the parsed batch is still waited for but no longer stored.
    if (!canceled_.load()) store(std::move(done));
  }
  inflight_ = next;
  if (last && inflight_) {
    QList<Parsed> done = inflight_->parsed.get();
    inflight_.reset();
    if (!canceled_.load()) store(std::move(done));
  }
}

QList<LocalImport::Parsed> LocalImport::parse(QList<Raw> batch) const {
  QList<Parsed> out(batch.size());
  // About one thread for every 16 messages, up to the option's limit: 10 messages give 10 / 16 + 1
  // = 1 thread, 100 give 7 if that many are allowed.
  const int threads = std::max(1, std::min<int>(options_.parseThreads, int(batch.size() / 16) + 1));
  const AccountPtr account = std::dynamic_pointer_cast<ModelAccount>(account_);
  auto work = [&](int first) {
    // Each thread takes every `threads`-th message: of three, the second takes 1, 4, 7 and so on.
    // No two touch the same index and `out` has its full size beforehand, so no lock is needed.
    for (qsizetype i = first; i < batch.size(); i += threads) {
      Raw& raw = batch[i];
      // A message without Message-ID gets one made of its key, the same at every import.
      const QString given = raw.digest.messageId.isEmpty() ? ImportKey::MissingId(raw.digest.key) : QString();
      LightModelPtr record = LightModel::initWitCore2Message(raw.data, given, account);
      // Second try for a message whose own Message-ID was found but which gave no record: it is
      // parsed again with an identifier made from its key.
      if (!record && given.isEmpty()) record = LightModel::initWitCore2Message(raw.data, ImportKey::MissingId(raw.digest.key), account);
      if (record && record->_realExt()) record->_realExt()->flags.store(raw.flags);
      out[i].record = record;
      // Moved last, as the parsing above still reads the bytes. They travel on with the record
      // because store() may need them to repair a row.
      out[i].raw = std::move(raw);
    }
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(work, t);
  // The calling thread does the first share itself, so a batch with one thread starts no other.
  work(0);
  for (std::thread& t : pool) t.join();
  return out;
}

void LocalImport::waitForSearch() {
  // The index keeps writing while the import waits for it to come back under the bound: the
  // queue never holds more than a bound's worth of bodies, and the index never stands idle.
  const AccountStorePtr store = account_->store();
  while (store && store->search().PendingCount() > options_.searchQueueBound && !canceled_.load())
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

bool LocalImport::recordKeys(const QList<QPair<QByteArray, qint64>>& keys) {
  if (keys.isEmpty()) return true;
  const AccountStorePtr store = account_->store();
  const DbQuillPtr data = store ? store->dbData() : nullptr;
  if (!data) return false;
  // All keys of the batch are written or none. Losing them costs only work: the next import parses
  // those messages again and store() finds them by Message-ID and content.
  return data->inTransaction(QStringLiteral("ImportKeys"), [&](DbConnection* db, bool* rollback) {
    if (!db) return;
    for (const auto& k : keys) {
      if (!ImportKey::record(*db, k.first, k.second)) {
        *rollback = true;
        return;
      }
    }
  });
}

void LocalImport::store(QList<Parsed> batch) {
  const MessageStorePtr messages = account_->messages();
  const AccountStorePtr accountStore = account_->store();
  if (!messages || !accountStore || batch.isEmpty()) return;
  MessageIntake& intake = messages->intake();
  QList<QPair<QByteArray, qint64>> known;  // keys of messages found stored under another key's run
  QList<LightModelPtr> records;
  // Runs in step with `records`: entry i here is the parsed message behind record i. The pointers
  // lead into `batch`, which must not grow or shrink from here on.
  QList<const Parsed*> owners;
  for (Parsed& p : batch) {
    if (!p.record || !p.record->_realExt()) {
      ++summary_.failed;
      counters_.failed.fetch_add(1);
      continue;
    }
    const auto d = p.record->_realExt();
    const QString id = d->messageId.get();
    // The same Message-ID on other content is another message: it gets an identifier of its own
    // rather than being merged into the first. The same content under a stored row (a run that
    // stopped before its keys were written) is the message already there.
    const qint64 row = intake.GetRowIdForMessageId(id);
    // True when this import has already used the Message-ID for other content. The store may not
    // know that yet, as both messages can be in this very batch.
    const bool takenHere = ids_.contains(id) && ids_.value(id) != p.raw.digest.key;
    // A row id that holds no message: a stop came between the intake's identities and its rows.
    // The message was never stored; the intake stores it now under that row id.
    const bool unstored = row > 0 && !takenHere && !accountStore->index().LightMessageForRowId(row);
    if ((row > 0 && !unstored) || takenHere) {
      bool same = false;
      if (row > 0 && !takenHere) {
        const std::optional<QByteArray> stored = messages->details().ExtendRfcDataForRowid(row);
        if (stored && !stored->isEmpty()) {
          // Compared by key, that is by content: a matching Message-ID alone does not make it the
          // same message.
          same = ImportKey::Of(*stored).key == p.raw.digest.key;
        } else {
          // A row without its bytes: a stop came between the row and its source. It is this
          // message, stored under its own Message-ID by a run that did not end; its bytes
          // are put back.
          same = messages->rows().AddRfcDataForRowid(row, p.raw.data);
        }
      }
      if (same) {
        // The key is noted for this row, so the next import recognises the message before parsing
        // it.
        known.append({p.raw.digest.key, row});
        ++summary_.already;
        counters_.already.fetch_add(1);
        continue;
      }
      // Made from the key and the shared Message-ID, so it comes out the same at each import. That
      // is why the look-up below finds a message that got its second identifier in an earlier run.
      const QString second = ImportKey::SecondId(p.raw.digest.key, id);
      if (const qint64 secondRow = intake.GetRowIdForMessageId(second); secondRow > 0) {
        known.append({p.raw.digest.key, secondRow});
        ++summary_.already;
        counters_.already.fetch_add(1);
        continue;
      }
      // Must be set before the intake sees the record, which would otherwise meet the identifier
      // of the other message.
      d->messageId.set(second);
      ids_.insert(second, p.raw.digest.key);
    } else {
      ids_.insert(id, p.raw.digest.key);
    }
    records << p.record;
    owners << &p;
  }
  // Waits before the new bodies are handed over, not after, so the search queue has room when they
  // come.
  waitForSearch();
  const FolderPtr folder = batch.first().raw.folder;
  QList<QPair<QByteArray, qint64>> keys = known;
  if (!records.isEmpty()) {
    const MessageIntake::Result result = intake.AddMessagesDb(records, folder, true);
    // Compared by address: a record counts as added only if the intake returned the very object it
    // was given.
    QSet<const LightModel*> inserted;
    for (const LightModelPtr& m : result.inserted) inserted.insert(m.get());
    for (qsizetype i = 0; i < records.size(); ++i) {
      const LightModelPtr& r = records[i];
      if (inserted.contains(r.get()) && r->rowid() > 0) {
        keys.append({owners[i]->raw.digest.key, r->rowid()});
        ++summary_.added;
        counters_.added.fetch_add(1);
      } else if (r->rowid() > 0) {
        keys.append({owners[i]->raw.digest.key, r->rowid()});
        ++summary_.already;
        counters_.already.fetch_add(1);
      } else {
        ++summary_.failed;
        counters_.failed.fetch_add(1);
        keys_.remove(owners[i]->raw.digest.key);  // tried again by the next import
      }
    }
    showNew(folder, result.inserted, false);
  }
  // Written after the messages on purpose. A stop in between leaves messages without keys, which
  // the checks above recognise next time; the other way round, a key could stand for a message
  // that was never stored and keep it out for good.
  if (!recordKeys(keys)) SystemLog(kLogWordError, QStringLiteral("[%1] ImportKey not written").arg(account_->mail()));
  publish(false);
}

// ---- On a background queue ----

void LocalImport::Start(std::shared_ptr<AccountModel> account, std::shared_ptr<PopNeighbours> neighbours, QStringList paths,
                        FolderPtr target, std::shared_ptr<ImportProgressPort> port, std::function<void(const ImportSummary&)> done) {
  auto import = std::make_shared<LocalImport>(std::move(account), std::move(neighbours));
  if (!port) port = std::make_shared<NoImportProgressWindow>();
  // The view may keep the cancel function, and the import keeps the view through its tick. A
  // strong pointer here would close that circle and neither would be freed.
  std::weak_ptr<LocalImport> weak = import;
  // The view is made on the calling thread, so Start belongs on the main thread like the view
  // itself.
  std::shared_ptr<ImportProgressView> view = port->begin(QObject::tr("Importing Messages"), [weak] {
    if (const auto i = weak.lock()) i->cancel();
  });
  import->setProgress({}, [view](const Counters& c) { view->progressed(c.done.load(), c.total.load(), ProgressText(c)); });
  // The block owns the import for as long as it runs; the caller need not keep anything.
  ConcurrentQueue::global(QueuePriority::Background)->async([import, paths, target, view, done] {
    const ImportSummary summary = import->ImportPaths(paths, target);
    // Posted when the import has returned, so it comes behind the progress blocks sent to the same
    // queue and `ended` is the view's last word. Holding the import here keeps the counters alive
    // for those blocks.
    MainQueue::shared()->async([import, summary, view, done] {
      // Only an error that kept the import from running shows as failed; single messages that
      // could not be imported are told in the text.
      view->ended(summary.text(), bool(summary.error));
      if (done) done(summary);
    });
  });
}

}  // namespace skylark
