// One batch's bodies: read, parsed and written beside each other, within one budget.
#include "backends/imap/ImapBodyPipeline.h"

#include <algorithm>
#include <utility>

#include "backends/imap/ImapAttachments.h"
#include "backends/imap/ImapBodyFetch.h"
#include "backends/imap/ImapUidValidityGuard.h"
#include "core/LogSink.h"
#include "model/FolderModel.h"
#include "model/LightModelExtension.h"
#include "platform/foundation/CaughtError.h"
#include "platform/mail/MCOBodyRendering.h"
#include "platform/mail/MCOIMAPSession.h"
#include "platform/mail/MCOMessageParser.h"
#include "store/AccountStore.h"

namespace skylark {

namespace {

// Where a record's uid in a folder can be used for a UID command.
bool usableUid(qint64 uid) { return uid > 0 && uid <= 0xFFFFFFFFLL; }

// What a parsed body holds until its write has ended.
qint64 entryBytes(const BodyStore::BodyEntry& e) {
  qint64 n = e.bodyUtf8.size() + e.htmlUtf8.size() + 2 * (e.body.size() + e.html.size() + e.excerpt.size());
  if (e.flatten) n += 2 * e.flatten->size();
  if (e.searchText) n += 2 * e.searchText->size();
  return n;
}

}  // namespace

ImapBodyPipeline::ImapBodyPipeline(ImapBodyFetch& fetch, MCOIMAPSession& session, FolderPtr folder, More more)
    : fetch_(fetch), session_(session), folder_(std::move(folder)), more_(std::move(more)), moreEnded_(!more_) {
  const AccountPtr account = fetch_.account_.modelAccount();
  who_ = account ? account->mail() : QString();
  partMode_ = fetch_.hooks_.downloadAttachments() ? ImapAttachments::kModeBoth : ImapAttachments::kModeInternal;
}

ImapBodyPipeline::~ImapBodyPipeline() { stop(); }

void ImapBodyPipeline::probe(BodyStage stage, qint64 held) {
  if (fetch_.stageProbe_) fetch_.stageProbe_(stage, held);
}

void ImapBodyPipeline::failed(const QString& why) const {
  SystemLog(kLogWordError, QStringLiteral("[%1] Body Prefetch error %2").arg(who_, why));
}

void ImapBodyPipeline::fault(const Error& e) {
  SystemLog(kLogWordError, QStringLiteral("[%1] Body Prefetch error %2 (%3)").arg(who_, e.description).arg(e.code));
  {
    std::lock_guard lock(mutex_);
    if (!fault_) fault_ = e;
    faulted_ = true;
  }
  toParse_.notify_all();
  toWrite_.notify_all();
  roomToRead_.notify_all();
}

std::optional<BodiesDue> ImapBodyPipeline::takeMore() {
  if (moreEnded_) return std::nullopt;
  std::optional<BodiesDue> next;
  if (const Error thrown = ErrorFromThrow(QStringLiteral("The batch's next piece"), [&] {
        probe(BodyStage::More, 0);
        next = more_();
      })) {
    // A caller whose step threw is not asked again: its batch has failed.
    moreEnded_ = true;
    fault(thrown);
    return std::nullopt;
  }
  if (!next) moreEnded_ = true;
  return next;
}

void ImapBodyPipeline::leftOver(const BodiesDue& due) {
  for (const LightModelPtr& lm : due.records)
    if (lm && lm->excerptLoaded() == 0 && folder_ && lm->UidFlagsFolderId(folder_->rowid()))
      SystemLog(kLogWordError,
                QStringLiteral("Body Prefetch error no body fetched for message %1 in %2").arg(lm->rowid()).arg(folder_->name()));
}

// The records still without a body, by their uid in the folder, in sets of kBodySet; their stored
// Message-IDs, against which each body is checked, and the part lists an earlier download stored
// (whose files a part may take again), read for the group at once (not one statement per body on
// the parse workers).
std::vector<MCOIndexSet> ImapBodyPipeline::plan(const BodiesDue& group) {
  probe(BodyStage::Plan, 0);
  std::vector<MCOIndexSet> sets;
  QList<LightModelPtr> planned;
  for (const LightModelPtr& lm : group.records) {
    if (!lm || lm->excerptLoaded() != 0) continue;
    const qint64 uid = lm->UidForFolderId(folder_->rowid());
    // Gone from the folder since it was queued (a rule or the spam filter moved it on): its body
    // comes with it where it went, and nothing failed here.
    if (uid == 0 && !lm->UidFlagsFolderId(folder_->rowid())) continue;
    // Found too large to keep: asked for again only when the user refreshes the folder.
    if (fetch_.markedTooLarge(folder_, uid)) continue;
    if (!usableUid(uid)) {
      failed(QStringLiteral("no uid for message %1 in %2").arg(lm->rowid()).arg(folder_->name()));
      continue;
    }
    if (byUid_.contains(uid)) continue;
    if (planned.size() % ImapBodyFetch::kBodySet == 0) sets.emplace_back();
    sets.back().addIndex(uint64_t(uid));
    byUid_.insert(uid, lm);
    if (group.texts && group.judge.contains(lm->rowid())) judgedTexts_.insert(uid, group.texts);
    planned << lm;
  }
  storedIds_.insert(fetch_.storedMessageIds(planned, group.storedIds));
  if (ImapAttachments::readsEarlier(partMode_)) {
    // A row the batch has just inserted has no lists yet.
    QList<LightModelPtr> stored;
    for (const LightModelPtr& lm : planned)
      if (!group.inserted.contains(lm->rowid())) stored << lm;
    if (!stored.isEmpty()) earlierLists_.insert(fetch_.attachments_.StoredLists(stored));
  }
  return sets;
}

Result ImapBodyPipeline::run(BodiesDue records) {
  Result result;
  Error readError;
  const Error thrown = ErrorFromThrow(QStringLiteral("Reading the batch's bodies"), [&] {
    if (!folder_ || !fetch_.account_.GoOn()) return;
    std::vector<MCOIndexSet> sets = plan(records);
    if (sets.empty() && !more_) return;
    if (Error e = CheckUidValidity(session_, folder_)) {
      failed(e.description);
      byUid_.clear();  // never asked for
      return;
    }
    for (int w = 0, n = ImapBodyFetch::BodyParsers(); w < n; ++w) workers_.emplace_back([this] { parseAll(); });
    writer_ = std::thread([this] { writeAll(); });
    // The batch's rest (its last header piece, stored meanwhile) follows on the same connection
    // and the same workers, while they still parse what came before it.
    readError = sets.empty() ? Error() : read(sets);
    while (std::optional<BodiesDue> rest = takeMore()) {
      if (!readError && !faulted() && fetch_.account_.GoOn()) {
        sets = plan(*rest);
        if (!sets.empty()) readError = read(sets);
      } else {
        leftOver(*rest);
      }
    }
    {
      std::lock_guard lock(mutex_);
      readEnded_ = true;
    }
    toParse_.notify_all();
    // The connection has nothing more to read: its thread parses beside the workers.
    parseAll();
  });
  if (thrown) fault(thrown);
  stop();
  // `more` runs until it answers nothing, on every path: the caller's batch is stored by then.
  while (std::optional<BodiesDue> rest = takeMore()) leftOver(*rest);
  if (readError) failed(readError.description);
  for (auto it = byUid_.cbegin(); it != byUid_.cend(); ++it)
    failed(QStringLiteral("the server sent no body for uid %1 in %2").arg(it.key()).arg(folder_->name()));
  result.ret = stored_.load();
  std::lock_guard lock(mutex_);
  if (fault_) result.err = *fault_;
  return result;
}

void ImapBodyPipeline::stop() {
  {
    std::lock_guard lock(mutex_);
    readEnded_ = true;
  }
  toParse_.notify_all();
  for (std::thread& w : workers_)
    if (w.joinable()) w.join();
  {
    std::lock_guard lock(mutex_);
    handOver();
    parseEnded_ = true;
  }
  toWrite_.notify_all();
  if (writer_.joinable()) writer_.join();
}

Error ImapBodyPipeline::read(const std::vector<MCOIndexSet>& sets) {
  Error e;
  if (const Error thrown = ErrorFromThrow(QStringLiteral("Reading bodies from %1").arg(folder_->name()), [&] {
        e = session_.fetchMessageBodiesByUID(
            folder_->name(), sets, [this](uint32_t uid, QByteArray data, qint64 size) { take(uid, std::move(data), size); },
            [this](size_t) {
              std::lock_guard lock(mutex_);
              handOver();
            });
      })) {
    // Cut short inside an answer: the link is out of step with the server.
    session_.disconnect();
    fault(thrown);
  }
  return e;
}

// One body as the connection reads it. Nothing thrown here goes back through the session's
// reader: the answers still in the link are read to their end (and dropped), so it stays in step.
void ImapBodyPipeline::take(uint32_t uid, QByteArray data, qint64 size) {
  LightModelPtr lm = byUid_.take(qint64(uid));
  if (!lm || faulted()) return;  // answered twice, or the batch has failed
  // A body the store cannot hold is refused before anything is made of it (logged and marked
  // there); the reader read past its bytes.
  if (fetch_.tooLargeToKeep(std::max(size, qint64(data.size())), uid, folder_)) return;
  if (const std::shared_ptr<SpamTexts> texts = judgedTexts_.take(qint64(uid))) {
    // The bytes are shared with the parse, not copied (a long text keeps its start only).
    std::lock_guard lock(texts->mutex);
    texts->byRow.insert(lm->rowid(), data.size() > SpamTexts::kLongest ? data.left(SpamTexts::kLongest) : data);
  }
  if (const Error thrown = ErrorFromThrow(QStringLiteral("Body of message %1").arg(lm->rowid()), [&] {
        const auto known = storedIds_.constFind(lm->rowid());
        std::optional<QString> storedId = known != storedIds_.cend() ? std::optional<QString>(*known) : std::nullopt;
        QList<AttachmentPtr> earlier = earlierLists_.take(lm->rowid());
        const qint64 bytes = data.size();
        std::unique_lock lock(mutex_);
        // Bounded: the connection waits while the batch holds too much; what is made goes on to
        // the writer meanwhile, and each write gives its bytes back, so every wait ends.
        const auto room = [&] { return faulted() || held_ == 0 || held_ + bytes <= ImapBodyFetch::kBodyBudget; };
        if (!room()) {
          readerWaits_ = true;
          toWrite_.notify_one();
          roomToRead_.wait(lock, room);
          readerWaits_ = false;
        }
        if (faulted()) return;
        held_ += bytes;
        probe(BodyStage::Read, held_);
        raw_.push_back({std::move(lm), qint64(uid), std::move(data), std::move(storedId), std::move(earlier)});
        toParse_.notify_one();
      }))
    fault(thrown);
}

std::optional<BodyStore::BodyEntry> ImapBodyPipeline::parse(Raw r) {
  probe(BodyStage::Parse, 0);
  // The parser reads the bytes where they are; they go with it (or with the last part that
  // still needs them).
  auto parser = MCOMessageParser::messageParserWithData(r.data);
  r.data = QByteArray();
  if (!parser) {
    failed(QStringLiteral("message %1 cannot be read").arg(r.lm->rowid()));
    return std::nullopt;
  }
  fetch_.hooks_.UpdateCrypto(r.lm, *parser);
  // The parts outlive the parser: a message without parts lets its bytes go with it.
  QList<MCOPartPtr> parts = ImapAttachments::PartList(*parser);
  BodyStore::BodyEntry p;
  Error kept;
  const Result made = fetch_.RenderBody(*parser, r.lm, r.uid, folder_, &p, r.storedId);
  // The search forms are made once the message's bytes are gone, here beside the other workers,
  // not by the one writer; so are the parts' records and files.
  parser.reset();
  if (made.hasError()) {
    failed(made.err ? made.err->description : QString());
    return std::nullopt;
  }
  ImapBodyFetch::AddSearchForms(&p);
  p.searchText = BodyStore::SearchTextOf(p);
  if (!parts.isEmpty()) {
    const QString html = p.htmlIsPlain ? MCOBodyRendering::htmlFromPlainText(QString::fromUtf8(p.bodyUtf8))
                                       : QString::fromUtf8(p.htmlUtf8);
    QList<AttachmentPtr> list = fetch_.attachments_.MakeAttachments(html, parts, r.lm, partMode_, std::move(r.earlier), &kept);
    parts.clear();
    if (!kept && !list.isEmpty()) p.attachments = std::move(list);
  }
  // A message whose parts could not be kept still has its body; the failure is logged.
  if (kept) failed(kept.description);
  return p;
}

// A worker's loop: takes what was read until the read has ended and nothing is left.
void ImapBodyPipeline::parseAll() {
  for (;;) {
    Raw r;
    {
      std::unique_lock lock(mutex_);
      toParse_.wait(lock, [&] { return readEnded_ || faulted() || !raw_.empty(); });
      if (faulted()) {
        for (const Raw& dropped : raw_) held_ -= dropped.data.size();
        raw_.clear();
        roomToRead_.notify_all();
      }
      if (raw_.empty()) return;
      r = std::move(raw_.front());
      raw_.pop_front();
    }
    const qint64 bytes = r.data.size();
    const qint64 rowid = r.lm->rowid();
    std::optional<BodyStore::BodyEntry> p;
    if (const Error thrown = ErrorFromThrow(QStringLiteral("Body of message %1").arg(rowid), [&] { p = parse(std::move(r)); }))
      fault(thrown);
    std::lock_guard lock(mutex_);
    // The raw bytes are gone; the body now holds its forms until its write has ended.
    held_ -= bytes;
    if (!p || faulted()) {
      roomToRead_.notify_one();
      continue;
    }
    const qint64 charge = entryBytes(*p);
    held_ += charge;
    made_.entries.push_back(std::move(*p));
    made_.bytes += charge;
    // An idle writer takes what is made as it comes, so the last bodies' write is short; while
    // the connection waits for room it takes everything made at once.
    if (due_.empty() && (readerWaits_ || made_.entries.size() >= ImapBodyFetch::kBodyHandOver)) handOver();
    roomToRead_.notify_one();
  }
}

void ImapBodyPipeline::handOver() {
  if (made_.entries.empty()) return;
  due_.push_back(std::exchange(made_, {}));
  toWrite_.notify_one();
}

void ImapBodyPipeline::writeAll() {
  for (;;) {
    Batch batch;
    {
      std::unique_lock lock(mutex_);
      toWrite_.wait(lock, [&] { return parseEnded_ || faulted() || !due_.empty() || (readerWaits_ && !made_.entries.empty()); });
      if (due_.empty()) handOver();
      if (faulted()) {
        for (const Batch& dropped : due_) held_ -= dropped.bytes;
        due_.clear();
        roomToRead_.notify_all();
      }
      if (due_.empty()) {
        if (parseEnded_ || faulted()) return;
        continue;
      }
      batch = std::move(due_.front());
      due_.pop_front();
    }
    const qint64 bytes = batch.bytes;
    if (const Error thrown = ErrorFromThrow(QStringLiteral("Storing bodies"), [&] {
          probe(BodyStage::Write, bytes);
          write(std::move(batch.entries));
        }))
      fault(thrown);
    {
      std::lock_guard lock(mutex_);
      held_ -= bytes;
    }
    roomToRead_.notify_one();
  }
}

// The parts' lists go into the Message shard's transaction with the excerpt marks: no commit of
// their own per message.
void ImapBodyPipeline::write(QList<BodyStore::BodyEntry> entries) {
  QList<bool> written;
  MessageStore& store = fetch_.account_.messages();
  store.bodies().AddBodyMultiple(entries, true, &written);
  QList<LightModelPtr> done, withLists;
  for (qsizetype i = 0; i < entries.size(); ++i) {
    const LightModelPtr& lm = entries[i].message;
    if (!written.value(i)) {
      failed(QStringLiteral("Cannot add body for message %1").arg(lm->rowid()));
      continue;
    }
    if (entries[i].attachments) withLists << lm;
    ImapBodyFetch::markStored(store, lm);
    done << lm;
    ++stored_;
  }
  entries.clear();
  if (!withLists.isEmpty()) fetch_.hooks_.ReloadMessagesAttachment(withLists);
  if (!done.isEmpty()) fetch_.hooks_.ReloadMessagesBody(done);
}

}  // namespace skylark
