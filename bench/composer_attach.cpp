// Attachments and large messages, each figure against its anchor in the same run, on the
// program's own defaults and the benchmark's loopback SMTP server (port base default_ports::kComposerAttach unless
// SKYLARK_BENCH_PORT_BASE says otherwise):
//   attach_main_thread_ms   the main thread's busy time (its CPU time) while the composer's store
//                           copies a 200 MB file, from the call until the record is in;
//   attach_copy_ratio       that copy's wall time ÷ QFile::copy of the same file, by turns, best of 3;
//   spool_build_10mb_ratio  a message with a 10 MB file written into its spool and synced (the
//                           outbox's own write) ÷ coreutils base64 of the file into a file, then
//                           sync of that file;
//   peak_rss_25mb_mb        the process's peak resident memory above its level before, while a
//                           file is built into a message and sent through the outbox; with its
//                           anchor, 2.5 × the encoded size. The file is 24,000,000 bytes: the
//                           loopback server takes 32 MiB at most (its SIZE), and 25 MB in base64
//                           is 34 MB, which it refuses at MAIL FROM;
//   smtp_25mb_ratio         that message from its spool to the 250 through the worker ÷ Python
//                           smtplib sending the same bytes to the same server;
//   zip_folder_ratio        a folder of 2,000 small files and 50 MB through the store's zip
//                           (libzip) ÷ zip -r -q of the same folder.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "BenchImapServer.h"
#include "BenchSend.h"
#include "BenchStats.h"
#include "app/logic/ApplicationServices.h"
#include "composer/AttachmentController.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"
#include "send/DurableFile.h"

using namespace skylark;
using namespace skylark::bench;

namespace {

const int kPortBase = benchPortBase(default_ports::kComposerAttach);
const std::string kDir = "/tmp/skylark-test-servers-" + std::to_string(kPortBase);

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

QString writeRandom(const QString& path, qint64 size, quint32 seed) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return {};
  const qint64 chunk = 8 << 20;
  for (qint64 done = 0; done < size; done += chunk) {
    const QByteArray bytes = randomBytes(std::min(chunk, size - done), seed + quint32(done / chunk));
    f.write(bytes);
  }
  return path;
}

// A line of /proc/self/status in megabytes: "VmHWM" the peak resident set, "VmRSS" the present.
double statusMb(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) / 1024.0;
  return 0;
}
// Starts a new peak from the present level.
void resetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

double runMs(const QString& program, const QStringList& args) {
  QElapsedTimer t;
  t.start();
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(600000) || p.exitCode() != 0) return -1;
  return msSince(t);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/bench-attach-XXXXXX"));
  if (!dir.isValid()) return 2;

  // ---- A 200 MB file attached: the main thread's share, and the copy against QFile::copy ----
  const QString big = writeRandom(dir.filePath(QStringLiteral("big.bin")), qint64(200) << 20, 11);
  double mainMs = -1, copyRatio = -1, oursCopy = 1e18, theirsCopy = 1e18;
  {
    const QString folder = dir.filePath(QStringLiteral("composer"));
    QDir().mkpath(folder);
    auto store = std::make_shared<AttachmentController>(SerialQueue::create(QStringLiteral("bench files")), folder);
    bool settled = false;
    const double before = threadCpuSeconds();
    store->addExternalAttachments({big});
    store->whenSettled([&] { settled = true; });
    MainQueue::shared()->pumpUntil([&] { return settled; }, std::chrono::minutes(5));
    mainMs = (threadCpuSeconds() - before) * 1000.0;
    if (!settled || store->content().size() != 1) {
      std::fprintf(stderr, "the 200 MB file was not attached\n");
      return 1;
    }
    for (int round = 0; round < 3; ++round) {
      const QString a = dir.filePath(QStringLiteral("ours.bin")), b = dir.filePath(QStringLiteral("theirs.bin"));
      QFile::remove(a);
      QFile::remove(b);
      QElapsedTimer t;
      t.start();
      if (!AttachmentController::copyFile(big, a).ok()) return 1;
      oursCopy = std::min(oursCopy, msSince(t));
      t.restart();
      if (!QFile::copy(big, b)) return 1;
      theirsCopy = std::min(theirsCopy, msSince(t));
    }
    copyRatio = oursCopy / theirsCopy;
    QFile::remove(dir.filePath(QStringLiteral("ours.bin")));
    QFile::remove(dir.filePath(QStringLiteral("theirs.bin")));
    QDir(folder).removeRecursively();
  }
  QFile::remove(big);

  // ---- The 10 MB spool against base64 into a file plus its sync ----
  double spoolRatio = -1, oursSpool = 1e18, theirsSpool = 1e18;
  {
    const QString ten = writeRandom(dir.filePath(QStringLiteral("ten.bin")), qint64(10) << 20, 21);
    for (int round = 0; round < 3; ++round) {
      OutgoingMessage m;
      m.identityName = QStringLiteral("Bench");
      m.identityAddress = QStringLiteral("bench@example.org");
      m.to = {MCOAddress::addressWithMailbox(QStringLiteral("to@example.org"))};
      m.subject = QStringLiteral("Ten megabytes");
      m.text = QStringLiteral("A large file.");
      OutgoingFile f;
      f.path = ten;
      m.files = {f};
      const QString spool = dir.filePath(QStringLiteral("outgoing.eml"));
      QElapsedTimer t;
      t.start();
      qint64 size = 0;
      const Error e = DurableFile::writeWith(spool, [&](const QString& temp) { return buildOutgoingInto(m, temp, &size); });
      if (!e.ok()) {
        std::fprintf(stderr, "the spool was not written: %s\n", qPrintable(e.description));
        return 1;
      }
      oursSpool = std::min(oursSpool, msSince(t));
      const QString out = dir.filePath(QStringLiteral("ten.b64"));
      const double theirs = runMs(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("base64 '%1' > '%2' && sync '%2'").arg(ten, out)});
      if (theirs > 0) theirsSpool = std::min(theirsSpool, theirs);
    }
    spoolRatio = oursSpool / theirsSpool;
  }

  // ---- 25 MB built and sent through the outbox: peak memory and the transfer against smtplib ----
  double peakMb = -1, encodedMb = 0, smtpRatio = -1, ours25 = 0, theirs25 = 0;
  if (runScript("start", kDir, kPortBase) != 0) {
    std::fprintf(stderr, "the benchmark's servers did not start\n");
  } else {
    const int smtpPort = kPortBase + 30;
    const QString file = writeRandom(dir.filePath(QStringLiteral("twentyfive.bin")), qint64(24000000), 31);
    const AccountModelPtr account = benchSmtpAccount(kPortBase, QStringLiteral("bench"));
    const QString eml = dir.filePath(QStringLiteral("twentyfive.eml"));
    {
      BenchOutbox outbox(dir.filePath(QStringLiteral("outbox")), account);
      outbox.scheduler->start();
      OutgoingMessage m = outbox.message(QStringLiteral("big25@example.org"), QStringLiteral("A large file."));
      OutgoingFile f;
      f.path = file;
      m.files = {f};
      resetPeak();
      const double base = statusMb("VmRSS");
      const auto done = outbox.scheduler->enqueue(m, 0);
      // The spool's bytes are what the anchor sends too: copied file to file, never read into
      // this process, whose memory is being measured.
      if (const auto row = outbox.store->row(done.rowid)) {
        QFile::remove(eml);
        QFile::copy(outbox.store->spoolPath(row->signId), eml);
        encodedMb = double(row->spoolSize) / (1024.0 * 1024.0);
      }
      if (!done.error.ok() || !waitUntil([&] {
            const auto r = outbox.store->row(done.rowid);
            return outbox.events->sentCount.load() == 1 || (r && r->state == OutboxState::kFailed);
          }, 300) || outbox.events->sentCount.load() != 1) {
        std::fprintf(stderr, "the 25 MB message was not sent: %s\n", qPrintable(done.error.description));
        return 1;
      }
      peakMb = statusMb("VmHWM") - base;
      ours25 = double(outbox.events->lastSent - outbox.events->firstStart) / 1e9;
      waitUntil([&] { return !outbox.store->row(done.rowid); });
    }
    theirs25 = python(QString::fromLatin1(kSmtplibOne),
                      {eml, QString::number(smtpPort), QStringLiteral("bench@example.org"), QStringLiteral("big25-anchor@example.org")})
                   .toDouble();
    smtpRatio = theirs25 > 0 ? ours25 / theirs25 : -1;
    runScript("stop", kDir, kPortBase);
  }

  // ---- A folder of 2,000 small files and 50 MB zipped, against zip -r -q ----
  double zipRatio = -1, oursZip = 1e18, theirsZip = 1e18;
  {
    const QString folder = dir.filePath(QStringLiteral("Photos"));
    QDir().mkpath(folder);
    for (int i = 0; i < 2000; ++i) {
      QFile f(QStringLiteral("%1/note-%2.txt").arg(folder).arg(i));
      if (f.open(QIODevice::WriteOnly)) f.write(randomBytes(2048, quint32(100 + i)).toBase64());
    }
    writeRandom(folder + QStringLiteral("/video.bin"), qint64(50) << 20, 41);
    for (int round = 0; round < 3; ++round) {
      const QString ours = dir.filePath(QStringLiteral("ours.zip")), theirs = dir.filePath(QStringLiteral("theirs.zip"));
      QFile::remove(ours);
      QFile::remove(theirs);
      QElapsedTimer t;
      t.start();
      if (!ApplicationServices::Zip(folder, ours).ok()) return 1;
      oursZip = std::min(oursZip, msSince(t));
      QProcess p;
      p.setWorkingDirectory(dir.path());
      t.restart();
      p.start(QStringLiteral("/usr/bin/zip"), {QStringLiteral("-r"), QStringLiteral("-q"), theirs, QStringLiteral("Photos")});
      if (p.waitForFinished(600000) && p.exitCode() == 0) theirsZip = std::min(theirsZip, msSince(t));
    }
    zipRatio = oursZip / theirsZip;
  }

  std::printf("attach_main_thread_ms: %.2f\n", mainMs);
  std::printf("attach_copy_ms: %.1f\n", oursCopy);
  std::printf("attach_copy_anchor_ms: %.1f\n", theirsCopy);
  std::printf("attach_copy_ratio: %.3f\n", copyRatio);
  std::printf("spool_build_10mb_ms: %.1f\n", oursSpool);
  std::printf("spool_build_10mb_anchor_ms: %.1f\n", theirsSpool);
  std::printf("spool_build_10mb_ratio: %.3f\n", spoolRatio);
  std::printf("peak_rss_25mb_mb: %.1f\n", peakMb);
  std::printf("peak_rss_25mb_limit_mb: %.1f\n", 2.5 * encodedMb);
  std::printf("smtp_25mb_s: %.3f\n", ours25);
  std::printf("smtp_25mb_anchor_s: %.3f\n", theirs25);
  std::printf("smtp_25mb_ratio: %.3f\n", smtpRatio);
  std::printf("zip_folder_ms: %.1f\n", oursZip);
  std::printf("zip_folder_anchor_ms: %.1f\n", theirsZip);
  std::printf("zip_folder_ratio: %.3f\n", zipRatio);
  return 0;
}
