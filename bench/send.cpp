// The outbox's figures, each against its anchor in the same run, on the benchmark's own loopback
// servers (SMTP and Dovecot, port base default_ports::kSend unless SKYLARK_BENCH_PORT_BASE says otherwise):
//   smtp_10mb_ratio         a 10 MB attachment from its spool to the 250, through the worker,
//                           ÷ Python smtplib sending the same bytes to the same server;
//   durable_overhead_ratio  (100 small messages through the outbox − smtplib sending them on one
//                           connection) ÷ 400 single-row UPDATE commits on the same database,
//                           the two by turns; the median of five rounds' ratios;
//   commits_per_message     from enqueue to the row's deletion, no delay;
//   outbox_load_1000_ms     loading 1,000 rows (and its ratio to a raw SELECT of the same light
//                           columns through the SQLite C API);
//   lookup_10k_ms           10,000 look-ups by Message-ID against those rows;
//   quick_reply_send_main_us  the main thread's share of a quick reply's Send (addressing, the
//                           message's values, the hand-over to the outbox's queue);
//   sent_copy_10mb_ratio    the copy in Sent through ImapSentDrafts ÷ Python imaplib appending
//                           the same bytes to the same user;
//   quit_while_sending_s    the quit (the outbox's end of its transfers, its drain and Local.db's
//                           close) with a committed transfer whose answer the server holds 10 s,
//                           from the quit to the store closed; its anchor is that hold;
//   redirect_10mb_ratio     a redirect of a stored 10 MB message: its source read from disk, put
//                           under its Resent block into the spool, and sent to the 250, ÷ Python
//                           smtplib sending the same bytes to the same server;
//   bounce_build_ms         the report of a 256 KB message (the median of 50);
//   handover_10x1mb_ratio   a script's message with ten 1 MB files, from the hand-over to the
//                           outbox's port (files checked and read, the message completed) ÷
//                           QFile::copy of the ten files, by turns, the median of five rounds;
//                           handover_stored_10x1mb_ratio the same until the outbox's store holds
//                           it (its spool built and written durably in the message's folder).
// SKYLARK_BENCH_ONLY (a comma list of outbox, copy, quit, redirect, bounce, handover) runs only
// those parts; without it every part runs.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QUuid>

#include <sqlite3.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "BenchImapAccount.h"
#include "BenchSend.h"
#include "app/outbox/AppOutbox.h"
#include "app/logic/ScriptedHandover.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"
#include "send/BounceReport.h"
#include "send/RedirectBuilder.h"
#include "backends/imap/ImapFolderCheck.h"
#include "store/DbConnection.h"
#include "backends/imap/ImapSentDrafts.h"
#include "model/AddressModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "platform/mail/MCOAttachment.h"
#include "platform/mail/MCOIMAPSession.h"

using namespace skylark;
using namespace skylark::bench;

namespace {

const int kPortBase = benchPortBase(default_ports::kSend);
const std::string kDir = "/tmp/skylark-test-servers-" + std::to_string(kPortBase);
const char* kImapUser = "user61";
const char* kImapPassword = "secret-user61";

double seconds(int64_t ns) { return double(ns) / 1e9; }

const char* kSmtplibMany = R"(
import smtplib, sys, time
data = open(sys.argv[1], 'rb').read()
n = int(sys.argv[5])
t = time.monotonic()
s = smtplib.SMTP('127.0.0.1', int(sys.argv[2]))
for i in range(n):
    s.sendmail(sys.argv[3], [sys.argv[4]], data)
s.quit()
print(time.monotonic() - t)
)";

const char* kImaplibAppend = R"(
import imaplib, sys, time
data = open(sys.argv[1], 'rb').read()
m = imaplib.IMAP4('127.0.0.1', int(sys.argv[2]))
m.login(sys.argv[3], sys.argv[4])
t = time.monotonic()
m.append('Sent', None, None, data)
print(time.monotonic() - t)
m.logout()
)";

// The one message the copy benchmark appends, as the outbox would hand it over.
class OneMessageOutbox final : public ImapOutbox {
 public:
  QByteArray data;
  ImapLocalCopies state;
  ImapLocalCopies copies(const LightModelPtr&) override { return state; }
  QByteArray DataForLm(const LightModelPtr&, const AccountNameMail*) override { return data; }
  bool UpdateLocalMessageIdDb(const LightModelPtr&, const QString&) override { return true; }
  bool UpdateLocalDraftCopy(const LightModelPtr&, const QString&, qint64) override { return true; }
  bool UpdateLocalDraftPending(const LightModelPtr&, const QString&) override { return true; }
  bool UpdateLocalAppendedDraftDb(const LightModelPtr&, qint64) override { return true; }
  bool UpdateLocalSentCopyStarted(const LightModelPtr&, const QString& id) override {
    state.sentCopyMessageId = id;
    return true;
  }
  bool UpdateLocalAppendedPostSendDb(const LightModelPtr&, qint64 uid, qint64 n) override {
    state.uidPostSend = uid, state.appendedPostSend = n;
    return true;
  }
};

QString writeTemp(const QString& folder, const QString& name, const QByteArray& bytes) {
  const QString path = folder + QLatin1Char('/') + name;
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(bytes);
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (runScript("start", kDir, kPortBase) != 0) {
    std::fprintf(stderr, "the benchmark's servers did not start\n");
    return 2;
  }
  QTemporaryDir dir;
  const int smtpPort = kPortBase + 30;
  const AccountModelPtr account = benchSmtpAccount(kPortBase, QStringLiteral("bench"));
  const QStringList only = qEnvironmentVariable("SKYLARK_BENCH_ONLY").split(QLatin1Char(','), Qt::SkipEmptyParts);
  const auto runs = [&only](const char* part) { return only.isEmpty() || only.contains(QLatin1String(part)); };

  // ---- 10 MB through the worker ÷ smtplib ----
  double smtpRatio = 0, ours10 = 0, theirs10 = 0;
  QByteArray big;
  if (runs("outbox") || runs("copy")) {
    BenchOutbox outbox(dir.filePath(QStringLiteral("big")), account);
    outbox.scheduler->start();
    OutgoingMessage m = outbox.message(QStringLiteral("big@example.org"), QStringLiteral("A large file."));
    m.attachments = {MCOAttachment::attachmentWithData(randomBytes(10 << 20), QStringLiteral("data.bin"))};
    const auto done = outbox.scheduler->enqueue(m, 0);
    big = outbox.store->readSpool(done.rowid).value_or(QByteArray());  // the bytes the anchor sends too
    if (!done.error.ok() || !waitUntil([&] { return outbox.events->sentCount.load() == 1; })) {
      std::fprintf(stderr, "the 10 MB message was not sent: %s\n", qPrintable(done.error.description));
      return 1;
    }
    ours10 = seconds(outbox.events->lastSent - outbox.events->firstStart);
    waitUntil([&] { return !outbox.store->row(done.rowid); });
    const QString file = writeTemp(dir.path(), QStringLiteral("big.eml"), big);
    theirs10 = python(QString::fromLatin1(kSmtplibOne),
                      {file, QString::number(smtpPort), QStringLiteral("bench@example.org"), QStringLiteral("big-anchor@example.org")})
                   .toDouble();
    smtpRatio = theirs10 > 0 ? ours10 / theirs10 : 0;
  }

  // ---- 100 small messages: the durable overhead and the commits ----
  // The machine is shared: another's burst of disk writes can slow one part of a round for a
  // second or more. So the 100 messages and the 400 commits go by turns, 25 messages then 100
  // commits, four times, and each sum meets the same disk; the ratio is taken in each of five
  // rounds, and the median of those is the figure. smtplib's 100 messages on one connection are
  // the SMTP part's anchor, once a round.
  double durableRatio = 0, commitsPerMessage = 0, ours100 = 0, theirs100 = 0, updates400 = 0;
  if (runs("outbox")) {
    constexpr int kTurns = 4;  // more turns add more of the pipeline's start and drain than they take noise away
    std::vector<double> ours, theirs, updates, ratios;
    for (int round = 0; round < 5; ++round) {
      BenchOutbox outbox(dir.filePath(QStringLiteral("small%1").arg(round)), account);
      outbox.scheduler->start();
      const qint64 anchorRow = outbox.db->GenericLastRowid(
          QStringLiteral("INSERT INTO Local (senderDate, accRowId, uidfolderid, signId, infox) VALUES (0, 1, x'', 'anchor', x'')"));
      const qint64 before = outbox.store->commits();
      double oursSum = 0, updatesSum = 0;
      for (int turn = 0; turn < kTurns; ++turn) {
        QList<qint64> ids;
        const int64_t t0 = CountingEvents::now();
        for (int i = 0; i < 100 / kTurns; ++i) {
          const auto done = outbox.scheduler->enqueue(
              outbox.message(QStringLiteral("small@example.org"), QStringLiteral("Small %1.").arg(turn * 100 / kTurns + i)), 0);
          ids << done.rowid;
        }
        waitUntil([&] { return std::none_of(ids.cbegin(), ids.cend(), [&](qint64 id) { return bool(outbox.store->row(id)); }); });
        oursSum += seconds(CountingEvents::now() - t0);
        // A hundred single-row commits on the same file.
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 400 / kTurns; ++i)
          outbox.db->Generic(QStringLiteral("UPDATE Local SET sendAttempts = ? WHERE idx = ?"), {turn * 400 / kTurns + i, anchorRow});
        updatesSum += double(t.nsecsElapsed()) / 1e9;
      }
      // The anchor's own row is no message of the outbox's: its commits are not counted.
      commitsPerMessage = double(outbox.store->commits() - before) / 100.0;
      ours.push_back(oursSum);
      updates.push_back(updatesSum);
      OutgoingMessage sample = outbox.message(QStringLiteral("small-anchor@example.org"), QStringLiteral("Small 0."));
      const QString file = writeTemp(dir.path(), QStringLiteral("small.eml"), buildOutgoing(sample));
      theirs.push_back(python(QString::fromLatin1(kSmtplibMany), {file, QString::number(smtpPort), QStringLiteral("bench@example.org"),
                                                                 QStringLiteral("small-anchor@example.org"), QStringLiteral("100")})
                           .toDouble());
      ratios.push_back(updates.back() > 0 ? (ours.back() - theirs.back()) / updates.back() : 0);
    }
    ours100 = median(ours);
    theirs100 = median(theirs);
    updates400 = median(updates);
    durableRatio = median(ratios);
  }

  // ---- Loading 1,000 rows, and 10,000 look-ups ----
  double loadMs = 0, rawMs = 0, lookupMs = 0;
  if (runs("outbox")) {
    const QString folder = dir.filePath(QStringLiteral("load"));
    QList<QString> messageIds;
    {
      BenchOutbox outbox(folder, account);
      const auto first = outbox.store->Enqueue(outbox.message(QStringLiteral("load@example.org"), QStringLiteral("Row.")),
                                               OutboxState::kFailed, 0);
      outbox.db->inTransaction(QStringLiteral("fill"), [&](DbConnection* c, bool*) {
        for (int i = 1; i < 1000; ++i) {
          const QString id = QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral("@example.org");
          c->executeUpdate(QStringLiteral("INSERT INTO Local (sendingStatus, messageId, threadid, senderDate, accRowId, uidfolderid, "
                                          "signId, infox, identity, spoolSize, sendFailure, sendError) SELECT 14, ?, threadid, "
                                          "senderDate, accRowId, uidfolderid, ?, infox, identity, spoolSize, 2, '550 refused' "
                                          "FROM Local WHERE idx = ?"),
                           {id, QUuid::createUuid().toString(QUuid::WithoutBraces), first.rowid});
          messageIds << id;
        }
      });
    }
    auto db = DbQuill::initWithName(QStringLiteral("Local"), folder, false);
    StoreSchema::InitLocalDb(*db);
    auto store = LocalController::create(db, folder + QStringLiteral("/Messages"), {[account](qint64) -> AccountPtr { return account; }, {}});
    QElapsedTimer t;
    t.start();
    store->Load();
    loadMs = double(t.nsecsElapsed()) / 1e6;
    // The anchor: the same light columns, stepped through the C API.
    sqlite3* raw = nullptr;
    sqlite3_open_v2(QFile::encodeName(folder + QStringLiteral("/Local.db")).constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    t.restart();
    sqlite3_prepare_v2(raw,
                       "SELECT idx, sendingStatus, appendedDraft, appendedPostSend, uidDraft, uidPostSend, messageId, uniqueIdxExch, "
                       "flagx, threadid, senderDate, accRowId, uidfolderid, attachmentscount, signId, sendAfter, sendAttempts, "
                       "sendFailure, sendError, firstFailureAt, identity, spoolSize, sentAt, draftMessageId, pendingDraftMessageId, "
                       "sentCopyMessageId, hasEverEdited FROM Local",
                       -1, &stmt, nullptr);
    qint64 sum = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        if (sqlite3_column_type(stmt, c) == SQLITE_INTEGER) sum += sqlite3_column_int64(stmt, c);
        else sum += sqlite3_column_bytes(stmt, c);
      }
    }
    sqlite3_finalize(stmt);
    rawMs = double(t.nsecsElapsed()) / 1e6;
    sqlite3_close(raw);
    (void)sum;
    QRandomGenerator gen(3);
    t.restart();
    int found = 0;
    for (int i = 0; i < 10000; ++i) found += store->MessagesForMessageId(messageIds[int(gen.bounded(messageIds.size()))], 0) ? 1 : 0;
    lookupMs = double(t.nsecsElapsed()) / 1e6;
    if (found != 10000) std::fprintf(stderr, "look-ups found %d of 10000\n", found);
    (void)db->CloseDb();  // the anchor's own store at its end: nothing is lost if it fails
  }

  // ---- The main thread's share of a quick reply's Send ----
  double quickReplyUs = 0;
  if (runs("outbox")) {
    AppOutbox::Hooks hooks;
    auto outbox = AppOutbox::create(hooks);
    const QString folder = dir.filePath(QStringLiteral("quick"));
    QDir().mkpath(folder);
    auto db = DbQuill::initWithName(QStringLiteral("Local"), folder, false);
    StoreSchema::InitLocalDb(*db);
    outbox->open(db, folder + QStringLiteral("/Outbox"));
    LightModelPtr answered = LightModel::initVoidExtended();
    answered->setAcc(account);
    answered->setRowid(42);
    const DetailPtr d = answered->extReal();
    d->addr.set(AddressModel::initWithMailName(QStringLiteral("friend@example.org"), QStringLiteral("A Friend")));
    d->to.set(QList<AddressPtr>{AddressModel::initWithMailName(account->mail(), QStringLiteral("Bench"))});
    d->_subject.set(QStringLiteral("Lunch on Friday?"));
    d->messageId.set(QStringLiteral("lunch@example.org"));
    std::vector<double> runs;
    std::atomic<int> done{0};
    for (int i = 0; i < 50; ++i) {
      QuickReplyOutgoing reply{answered, 1, QStringLiteral("Yes, see you at noon."), QStringLiteral("Yes, see you at noon.")};
      QElapsedTimer t;
      t.start();
      auto message = AppOutbox::quickReplyMessage(reply, nullptr);
      if (message) outbox->send(std::move(*message), [&done](Error) { ++done; });
      runs.push_back(double(t.nsecsElapsed()) / 1e3);
      // Each hand-over settles before the next, as one Send per press would.
      waitUntil([&] { QCoreApplication::processEvents(); return done.load() == i + 1; }, 60);
    }
    std::sort(runs.begin(), runs.end());
    quickReplyUs = runs[runs.size() / 2];
    outbox->close();
  }

  // ---- The copy in Sent ÷ imaplib ----
  double copyRatio = 0, oursCopy = 0, theirsCopy = 0;
  if (runs("copy")) {
    const int imapPort = kPortBase;
    (void)benchSession(imapPort, kImapUser, kImapPassword)->loginIfNeeded();  // warming up: the timed rounds check their own log-in
    BenchAccount sync;
    sync.open(dir.filePath(QStringLiteral("copystore")));
    FolderPtr sent = FolderModel::init();
    sent->setName(QStringLiteral("Sent"));
    sent->setSelectable(true);
    sent->setStandardFolderid(kFolderSentMail);
    sent->setAcc(sync.model);
    sent = sync.folderRows().AddFolder(sent);
    sync.addFolder(sent);
    ImapSyncNeighbours none;
    ImapFolderCheck check(sync, none);
    OneMessageOutbox box;
    box.data = big;
    ImapSendNeighbours neighbours;
    ImapSentDrafts copies(sync, box, neighbours, check);
    LightModelPtr local = LightModel::initVoidExtended();
    local->extReal()->messageId.set(QStringLiteral("copy-bench@example.org"));
    AccountNameMail identity;
    identity.copySent = true;
    auto session = benchSession(imapPort, kImapUser, kImapPassword);
    (void)session->loginIfNeeded();  // a refused log-in fails the APPEND below, which is checked
    QElapsedTimer t;
    t.start();
    const Result r = copies.PostSend(*session, identity, local, nullptr);
    oursCopy = double(t.nsecsElapsed()) / 1e9;
    if (r.hasError()) std::fprintf(stderr, "the copy failed: %s\n", qPrintable(r.err->description));
    const QString file = writeTemp(dir.path(), QStringLiteral("copy.eml"), big);
    theirsCopy = python(QString::fromLatin1(kImaplibAppend), {file, QString::number(imapPort), QString::fromLatin1(kImapUser),
                                                              QString::fromLatin1(kImapPassword)})
                     .toDouble();
    copyRatio = theirsCopy > 0 ? oursCopy / theirsCopy : 0;
    sync.close();
  }

  // ---- The quit while the server holds a committed transfer's answer ----
  double quitSeconds = 0;
  const double holdSeconds = 10;
  if (runs("quit")) {
    BenchOutbox outbox(dir.filePath(QStringLiteral("quit")), account);
    outbox.scheduler->start();
    const auto done = outbox.scheduler->enqueue(outbox.message(QStringLiteral("slow-data10-quit@example.org"), QStringLiteral("Held.")), 0);
    if (!done.error.ok() || !waitUntil([&] { return outbox.scheduler->transfers(true) == 1; }, 60)) {
      std::fprintf(stderr, "the held message never passed its gate\n");
      return 1;
    }
    QElapsedTimer t;
    t.start();
    std::atomic<bool> finished{false};
    outbox.scheduler->finish(std::chrono::seconds(30), [&] { finished = true; });
    waitUntil([&] { return finished.load(); }, 60);
    const bool drained = outbox.scheduler->drain(std::chrono::seconds(5));
    const Error closed = outbox.db->CloseDb();
    quitSeconds = double(t.nsecsElapsed()) / 1e9;
    if (!drained || !closed.ok() || outbox.store->row(done.rowid)) std::fprintf(stderr, "the held message's answer was not recorded at quit\n");
  }

  // ---- A redirect of a stored 10 MB message ÷ smtplib ----
  // The machine is shared: the two go by turns, five rounds, and the median of the rounds'
  // ratios is the figure.
  double redirectRatio = 0, oursRedirect = 0, theirsRedirect = 0, redirectStored = 0, redirectWire = 0;
  if (runs("redirect")) {
    // A received message of 10 MB as the store keeps it on disk.
    QByteArray source =
        "Return-Path: <sender@example.com>\r\nFrom: A Sender <sender@example.com>\r\nTo: bench@example.org\r\n"
        "Subject: The large original\r\nMessage-ID: <large-original@example.com>\r\nDate: Mon, 3 Jun 2024 10:00:00 +0200\r\n"
        "MIME-Version: 1.0\r\nContent-Type: application/octet-stream; name=data.bin\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\n";
    const QByteArray encoded = randomBytes((10 << 20) * 3 / 4 - 4096, 11).toBase64();
    for (qsizetype at = 0; at < encoded.size(); at += 76) source += encoded.mid(at, 76) + "\r\n";
    const QString original = writeTemp(dir.path(), QStringLiteral("stored-original.eml"), source);
    // The anchor sends the bytes the redirect sends: the source under a Resent block of the same size.
    redirect::Block block;
    block.from = MCOAddress::addressWithDisplayName(QStringLiteral("Bench"), account->mail());
    block.to = {MCOAddress::addressWithMailbox(QStringLiteral("redirected-to@example.org"))};
    block.date = QDateTime::currentDateTime();
    block.messageId = QStringLiteral("anchor-resent@example.org");
    const QString sent = writeTemp(dir.path(), QStringLiteral("redirected.eml"), redirect::build(source, block));
    std::vector<double> ours, stored, wire, theirs, ratios;
    for (int round = 0; round < 5; ++round) {
      BenchOutbox outbox(dir.filePath(QStringLiteral("redirect%1").arg(round)), account);
      outbox.scheduler->start();
      OutgoingMessage m = outbox.message(QStringLiteral("redirected-to@example.org"), QString());
      m.bcc = {MCOAddress::addressWithMailbox(QStringLiteral("redirected-bcc@example.org"))};
      const int64_t t0 = CountingEvents::now();
      QFile file(original);
      m.redirectSource = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
      const auto done = outbox.scheduler->enqueue(m, 0);
      const int64_t inSpool = CountingEvents::now();
      if (!done.error.ok() || !waitUntil([&] { return outbox.events->sentCount.load() == 1; })) {
        std::fprintf(stderr, "the redirect was not sent: %s\n", qPrintable(done.error.description));
        return 1;
      }
      ours.push_back(seconds(outbox.events->lastSent - t0));
      stored.push_back(seconds(inSpool - t0));
      wire.push_back(seconds(outbox.events->lastSent - outbox.events->firstStart));
      theirs.push_back(python(QString::fromLatin1(kSmtplibOne), {sent, QString::number(smtpPort), QStringLiteral("bench@example.org"),
                                                                 QStringLiteral("redirect-anchor@example.org")})
                           .toDouble());
      ratios.push_back(theirs.back() > 0 ? ours.back() / theirs.back() : 0);
    }
    oursRedirect = median(ours);
    redirectStored = median(stored);
    redirectWire = median(wire);
    theirsRedirect = median(theirs);
    redirectRatio = median(ratios);
  }

  // ---- The bounce report of a 256 KB message ----
  double bounceMs = 0;
  if (runs("bounce")) {
    BounceSource original;
    original.senderMail = QStringLiteral("sender@example.com");
    original.senderDate = QDateTime::currentDateTime();
    original.raw = "From: sender@example.com\r\nTo: bench@example.org\r\nSubject: Offer\r\nMessage-ID: <offer@example.com>\r\n"
                   "Date: Mon, 3 Jun 2024 10:00:00 +0200\r\nContent-Type: text/plain\r\n\r\n";
    while (original.raw.size() < bounce::kWholeLimit - 80) original.raw += "Buy now, the offer ends today, do not miss it at all.\r\n";
    std::vector<double> times;
    qsizetype size = 0;
    for (int i = 0; i < 50; ++i) {
      QElapsedTimer t;
      t.start();
      Error e;
      const QByteArray report = bounce::build(original, QStringLiteral("bench@example.org"), &e);
      times.push_back(double(t.nsecsElapsed()) / 1e6);
      size = report.size();
      if (!e.ok() || report.isEmpty()) std::fprintf(stderr, "the report was not built: %s\n", qPrintable(e.description));
    }
    std::sort(times.begin(), times.end());
    bounceMs = times[times.size() / 2];
    if (size < original.raw.size()) std::fprintf(stderr, "the report does not hold the whole original\n");
  }

  // ---- A script's message with ten 1 MB files ÷ QFile::copy of them ----
  double handoverRatio = 0, handoverMs = 0, copyMs = 0, handoverStoredMs = 0, handoverStoredRatio = 0;
  if (runs("handover")) {
    QStringList paths;
    for (int i = 0; i < 10; ++i)
      paths << writeTemp(dir.path(), QStringLiteral("script-file-%1.bin").arg(i), randomBytes(1 << 20, quint32(20 + i)));
    ScriptedHandover::Hooks hooks;
    hooks.world = [account] {
      ReplyWorld w;
      w.lookUp = [account](const QString& mail) {
        AccountsController::MailMatch match;
        if (mail.compare(account->mail(), Qt::CaseInsensitive) == 0) match.account = account;
        return match;
      };
      w.realAccounts = {account};
      w.selected = account;
      return w;
    };
    // The outbox's port takes the time it is reached, then puts the message into a real outbox's
    // store (its spool written durably in the message's folder; never sent).
    BenchOutbox box(dir.filePath(QStringLiteral("handover")), account);
    const auto storing = SerialQueue::create(QStringLiteral("bench outbox"));
    std::atomic<int64_t> handedAt{0}, storedAt{0};
    hooks.sendNow = [&](OutgoingMessage m, std::function<void(Error)> done) {
      handedAt = CountingEvents::now();
      if (m.attachments.size() != 10) return done(Error(QStringLiteral("bench"), 1, QStringLiteral("files missing")));
      // As the outbox does: off the main thread, answering on it.
      storing->async([&box, &storedAt, m = std::move(m), done]() mutable {
        const LocalController::Enqueued e = box.store->Enqueue(std::move(m), OutboxState::kQueued, 0);
        storedAt = CountingEvents::now();
        MainQueue::shared()->async([done, error = e.error] { done(error); });
      });
    };
    ScriptedHandover handover(hooks);
    ScriptedMessage message;
    message.sender = account->mail();
    message.subject = QStringLiteral("Ten files");
    message.contents = QStringLiteral("The week's files.");
    message.to = {{QStringLiteral("files@example.org"), QStringLiteral("Files")}};
    message.attachments = paths;
    std::vector<double> ratios, storedRatios, ours, inStore, theirs;
    for (int round = 0; round < 5; ++round) {
      const int64_t t0 = CountingEvents::now();
      std::optional<Error> answer;
      handover.send(message, [&](Error e) { answer = e; });
      MainQueue::shared()->pumpUntil([&] { return answer.has_value(); }, std::chrono::seconds(60));
      if (!answer || !answer->ok()) std::fprintf(stderr, "the hand-over failed: %s\n", answer ? qPrintable(answer->description) : "no answer");
      ours.push_back(seconds(handedAt.load() - t0) * 1000);
      inStore.push_back(seconds(storedAt.load() - t0) * 1000);
      const QString into = dir.filePath(QStringLiteral("copies-%1").arg(round));
      QDir().mkpath(into);
      QElapsedTimer t;
      t.start();
      for (const QString& p : paths) QFile::copy(p, into + QLatin1Char('/') + QFileInfo(p).fileName());
      theirs.push_back(double(t.nsecsElapsed()) / 1e6);
      ratios.push_back(theirs.back() > 0 ? ours.back() / theirs.back() : 0);
      storedRatios.push_back(theirs.back() > 0 ? inStore.back() / theirs.back() : 0);
    }
    handoverMs = median(ours);
    handoverStoredMs = median(inStore);
    handoverStoredRatio = median(storedRatios);
    copyMs = median(theirs);
    handoverRatio = median(ratios);
  }

  runScript("stop", kDir, kPortBase);
  if (runs("quit")) std::printf("quit_while_sending_s: %.3f\nquit_while_sending_hold_s: %.1f\n", quitSeconds, holdSeconds);
  if (runs("outbox")) {
    std::printf("smtp_10mb_s: %.3f\nsmtp_10mb_smtplib_s: %.3f\nsmtp_10mb_ratio: %.2f\n", ours10, theirs10, smtpRatio);
    std::printf("outbox_100_small_s: %.3f\nsmtplib_100_small_s: %.3f\nupdate_400_commits_s: %.3f\ndurable_overhead_ratio: %.2f\n",
                ours100, theirs100, updates400, durableRatio);
    std::printf("commits_per_message: %.2f\n", commitsPerMessage);
    std::printf("outbox_load_1000_ms: %.2f\nraw_select_1000_ms: %.2f\noutbox_load_1000_ratio: %.2f\n", loadMs, rawMs,
                rawMs > 0 ? loadMs / rawMs : 0);
    std::printf("lookup_10k_ms: %.3f\n", lookupMs);
    std::printf("quick_reply_send_main_us: %.1f\n", quickReplyUs);
  }
  if (runs("copy"))
    std::printf("sent_copy_10mb_s: %.3f\nimaplib_append_10mb_s: %.3f\nsent_copy_10mb_ratio: %.2f\n", oursCopy, theirsCopy, copyRatio);
  if (runs("redirect"))
    std::printf("redirect_10mb_s: %.3f\nredirect_10mb_stored_s: %.3f\nredirect_10mb_wire_s: %.3f\nredirect_10mb_smtplib_s: %.3f\n"
                "redirect_10mb_ratio: %.2f\n",
                oursRedirect, redirectStored, redirectWire, theirsRedirect, redirectRatio);
  if (runs("bounce")) std::printf("bounce_build_ms: %.2f\n", bounceMs);
  if (runs("handover"))
    std::printf("handover_10x1mb_ms: %.2f\nqfile_copy_10x1mb_ms: %.2f\nhandover_10x1mb_ratio: %.2f\n"
                "handover_stored_10x1mb_ms: %.2f\nhandover_stored_10x1mb_ratio: %.2f\n",
                handoverMs, copyMs, handoverRatio, handoverStoredMs, handoverStoredRatio);
  return 0;
}
