// Server work runs as operations of the account's connection pool, so a failure left on the
// connection is retried by the pool; panels are shown from the main queue.
#include "app/logic/MessageCommands.h"

#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

#include <algorithm>

#include "accounts/AccountModel.h"
#include "accounts/SLOperation.h"
#include "accounts/SLQueue.h"
#include "app/logic/ImapMessageRefetch.h"
#include "backends/imap/ImapPoolOperation.h"
#include "core/Localized.h"
#include "core/LogController.h"
#include "core/Logic.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SafePath.h"

namespace skylark {
namespace {

constexpr qint64 kOpGetBody = 10008;

Error cannotWrite(const QString& path, const QSaveFile& file) {
  return Error(kSkylarkErrorDomain, 30000, L("Cannot write file %1").arg(path), {{QStringLiteral("reason"), file.errorString()}});
}

// The bytes replace the file whole or not at all. After each slice `wrote` hears how far it is;
// once `cancelled` is set, the next slice is not written and nothing is left behind.
Error writeRaw(const QString& path, const QByteArray& data, const std::atomic<bool>& cancelled,
               const std::function<void(qint64)>& wrote, bool* stopped) {
  QSaveFile file(path);
  file.setDirectWriteFallback(false);
  if (!file.open(QIODevice::WriteOnly)) return cannotWrite(path, file);
  for (qint64 at = 0; at < data.size();) {
    if (cancelled.load()) {
      file.cancelWriting();
      *stopped = true;
      return {};
    }
    const qint64 n = std::min<qint64>(MessageCommands::kExportSlice, data.size() - at);
    if (file.write(data.constData() + at, n) != n) return cannotWrite(path, file);
    at += n;
    wrote(at);
  }
  if (!file.commit()) return cannotWrite(path, file);
  return {};
}

QString writingText(const QString& file, qint64 done, qint64 total) {
  const QLocale locale;
  return L("Writing \"%1\": %2 of %3")
      .arg(file, locale.formattedDataSize(done, 1, QLocale::DataSizeTraditionalFormat),
           locale.formattedDataSize(total, 1, QLocale::DataSizeTraditionalFormat));
}

}  // namespace

bool MessageCommands::queueImap(const LightModelPtr& message, qint64 type,
                                std::function<std::optional<Error>(MCOIMAPSession&)> work, bool wait) {
  const AccountPtr account = message ? message->acc() : nullptr;
  if (!account || !account->isImap() || !ports_.accountModel) return false;
  const auto model = ports_.accountModel(account);
  const auto pool = model ? model->connQueue() : nullptr;
  if (!pool) return false;
  auto op = MakeImapOperation(type, 0, std::move(work));
  // The work reports through what it captures (the bytes, the log); the final error adds nothing.
  if (wait) (void)pool->slBlockingOperationWith(op);
  else pool->slOperationWith(op);
  return true;
}

void MessageCommands::DownloadBodyMessage(const LightModelPtr& message) {
  const AccountPtr account = message ? message->acc() : nullptr;
  if (!account || !(account->isImap() || account->isExchange())) return;
  if (ports_.fetchBody) ports_.fetchBody(message);
}

void MessageCommands::DownloadMessage(const LightModelPtr& message) {
  const AccountPtr account = message ? message->acc() : nullptr;
  if (!account || !account->isImap() || !ports_.imapSync) return;
  const auto sync = ports_.imapSync(account);
  const auto neighbours = ports_.neighbours;
  if (!sync || !neighbours) return;
  queueImap(message, kOpFetchMessage, [sync, neighbours, message, account](MCOIMAPSession& s) -> std::optional<Error> {
    const Error e = ImapMessageRefetch::DownloadMessage(s, *sync, *neighbours, message);
    if (!e) return std::nullopt;
    LogController::sharedcontroller().LogError(QStringLiteral("DownloadMessage"), e, kOpGetBody, account);
    return e;
  }, false);
}

std::optional<QByteArray> MessageCommands::rawMessage(const LightModelPtr& message) {
  const AccountPtr account = message ? message->acc() : nullptr;
  if (!account) return std::nullopt;
  if (account->isPop()) return message->popMessageRfcData();
  if (account->isLocalAccount()) {
    const auto built = message->rfcBuild();
    return built ? std::optional<QByteArray>(built->toUtf8()) : std::nullopt;
  }
  if (account->isExchange()) return ports_.fetchRfcExchange ? ports_.fetchRfcExchange(message) : std::nullopt;
  if (!account->isImap()) return std::nullopt;
  // The server's bytes as they are; the stored copy (kept as text) only when the server has none.
  std::optional<QByteArray> raw;
  queueImap(message, kOpFetchRfc, [&raw, message](MCOIMAPSession& s) -> std::optional<Error> {
    Error e;
    raw = ImapMessageRefetch::FetchRfc(s, message, &e);
    if (raw || e.code == 30000) return std::nullopt;  // no copy on the server: not worth a retry
    return e;
  }, true);
  if (raw && !raw->isEmpty()) return raw;
  if (const auto stored = account->ExtendRfcForRowid(message->rowid()); stored && !stored->isEmpty())
    return stored->toUtf8();
  return std::nullopt;
}

QString MessageCommands::exportFileName(const QString& subject) {
  QString name = subject + QStringLiteral(".eml");
  name.replace(QLatin1Char('/'), QLatin1Char('_'));
  return SafePathComponent(name);
}

void MessageCommands::ExportEmlMessageFuzzy() {
  const QList<LightModelPtr> focused = ports_.focusedMessages ? ports_.focusedMessages() : QList<LightModelPtr>();
  if (!focused.isEmpty()) ExportEmlMessage(focused.first());
}

QString MessageCommands::exportTitle() { return L("Exporting Message"); }

MessageCommands::ExportStep MessageCommands::beginExportStep(const QString& text, qint64 total) {
  ExportStep step{++lastExportStep_, std::make_shared<std::atomic<bool>>(false)};
  if (!ports_.exportProgress) return step;
  auto view = ports_.exportProgress->begin(exportTitle(), [cancelled = step.cancelled] { cancelled->store(true); });
  if (!view) return step;
  view->progressed(0, total, text);
  exportViews_[step.id] = std::move(view);
  return step;
}

ExportProgressView* MessageCommands::exportView(quint64 id) const {
  const auto it = exportViews_.find(id);
  return it == exportViews_.end() ? nullptr : it->second.get();
}

void MessageCommands::endExportStep(quint64 id, const QString& text, bool failed) {
  const auto it = exportViews_.find(id);
  if (it == exportViews_.end()) return;
  // Taken out first: what the view does at its end may start the next step.
  std::unique_ptr<ExportProgressView> view = std::move(it->second);
  exportViews_.erase(it);
  if (!text.isEmpty()) view->ended(text, failed);
}

void MessageCommands::ExportEmlMessage(const LightModelPtr& message) {
  if (!message) return;
  // The server's copy may take a while: it is fetched on a worker (which may wait for the pool),
  // and the file is asked for and written once the bytes are here. The progress port says so.
  const QString subject = message->subjectString();
  const ExportStep step = beginExportStep(QStringLiteral("Exporting \"%1\"...").arg(subject), 0);
  auto alive = alive_;
  // The worker reads through commands of its own over the same ports: these may be gone by then.
  ConcurrentQueue::global()->async([this, ports = ports_, alive, message, subject, step] {
    std::optional<QByteArray> raw;
    if (alive->load() && !step.cancelled->load()) raw = MessageCommands(ports).rawMessage(message);
    MainQueue::shared()->async([this, alive, subject, step, raw = std::move(raw)] {
      if (!alive->load()) return;
      if (step.cancelled->load()) {
        endExportStep(step.id, L("The export of \"%1\" was cancelled").arg(subject), false);
        return;
      }
      if (!raw || raw->isEmpty()) {
        const Error e(kSkylarkErrorDomain, 30001, L("The message \"%1\" could not be exported: its source cannot be read").arg(subject));
        endExportStep(step.id, e.description, true);
        LogController::sharedcontroller().PostError(e);
        return;
      }
      // The wait is over; its view goes without a word, before the save panel.
      endExportStep(step.id, QString(), false);
      exportRaw(subject, *raw);
    });
  });
}

void MessageCommands::exportRaw(const QString& subject, const QByteArray& raw) {
  if (!ports_.dialogs || raw.isEmpty()) return;
  const QString name = exportFileName(subject);
  QString path = ports_.dialogs->saveFile(L("Export") + QStringLiteral(" \"") + name + QLatin1Char('"'), name);
  if (path.isEmpty()) return;
  if (!path.endsWith(QLatin1String(".eml"), Qt::CaseInsensitive)) path += QStringLiteral(".eml");
  // The file is written on a worker, a slice at a time, replaced whole or not at all; each slice
  // written is told to the progress port from the main queue.
  const QString file = QFileInfo(path).fileName();
  const qint64 total = raw.size();
  const ExportStep step = beginExportStep(writingText(file, 0, total), total);
  auto alive = alive_;
  const auto written = ports_.exportWritten;
  ConcurrentQueue::global()->async([this, alive, written, path, file, raw, total, step] {
    bool stopped = false;
    Error e = writeRaw(path, raw, *step.cancelled, [this, alive, file, total, id = step.id](qint64 done) {
      MainQueue::shared()->async([this, alive, file, total, id, done] {
        if (!alive->load()) return;
        if (ExportProgressView* view = exportView(id)) view->progressed(done, total, writingText(file, done, total));
      });
    }, &stopped);
    MainQueue::shared()->async([this, alive, written, path, file, step, stopped, e = std::move(e)] {
      if (alive->load()) {
        const QString end = e ? e.description
                            : stopped ? L("The export of \"%1\" was cancelled").arg(file)
                                      : L("Exported \"%1\"").arg(file);
        endExportStep(step.id, end, bool(e));
      }
      if (e) LogController::sharedcontroller().PostError(e);
      if (written) written(path, stopped && !e ? Error(kSkylarkErrorDomain, 30002, L("Cancelled")) : e);
    });
  });
}

QList<QByteArray> MessageCommands::rawMessages(const MessageCommandPorts& ports, const QList<LightModelPtr>& messages) {
  QList<QByteArray> out;
  for (const LightModelPtr& m : messages) {
    const AccountPtr account = m ? m->acc() : nullptr;
    if (!account) continue;
    std::optional<QByteArray> raw;
    if (account->isImap()) {
      if (const auto stored = account->ExtendRfcForRowid(m->rowid()); stored && !stored->isEmpty()) raw = stored->toUtf8();
      else raw = MessageCommands(ports).rawMessage(m);
    } else if (!m->excerptLoaded()) {
      continue;
    } else if (account->isPop()) {
      raw = m->popMessageRfcData();
    } else if (account->isLocalAccount()) {
      if (const auto built = m->rfcBuild()) raw = built->toUtf8();
    } else if (const auto stored = account->ExtendRfcForRowid(m->rowid())) {
      raw = stored->toUtf8();
    }
    if (raw && !raw->isEmpty()) out << *raw;
  }
  return out;
}

void MessageCommands::trainSpam(const QList<LightModelPtr>& messages, bool asSpam, std::function<void()> then) {
  const std::shared_ptr<SpamFilter> filter = ports_.spam;
  if (!filter || messages.isEmpty()) {
    if (then) then();
    return;
  }
  // The raw texts are read from the stores (SQLite) or the server, and the filter answers when it
  // likes: all on a worker, never on the thread that chose the command.
  ConcurrentQueue::global(QueuePriority::Background)->async([ports = ports_, alive = alive_, filter, messages, asSpam,
                                                             then = std::move(then)]() mutable {
    const QList<QByteArray> raw = rawMessages(ports, messages);
    if (asSpam) filter->addToSpamMessages(raw);
    else filter->addToGoodMessages(raw);
    if (then)
      MainQueue::shared()->async([alive, then = std::move(then)] {
        if (alive->load()) then();
      });
  });
}

void MessageCommands::LogSpamScores(const QList<LightModelPtr>& messages) {
  const std::shared_ptr<SpamFilter> filter = ports_.spam;
  if (!filter || messages.isEmpty()) return;
  ConcurrentQueue::global(QueuePriority::Background)->async([ports = ports_, filter, messages] {
    // The same texts training reads; a message without one is left out.
    for (const LightModelPtr& m : messages) {
      if (!m) continue;
      const QList<QByteArray> raw = rawMessages(ports, {m});
      if (raw.isEmpty()) continue;
      const qint64 score = filter->getScoreForMessage(raw.first());
      LogController::sharedcontroller().Log(QStringLiteral("Spam filter score %1: %2").arg(score).arg(m->subjectString()), LogInfoLevel, OpSync);
    }
  });
}

void MessageCommands::TrainSpamSieveAsGood(const QList<LightModelPtr>& messages) {
  const FolderPtr selected = ports_.selectedFolder ? ports_.selectedFolder() : nullptr;
  QList<LightModelPtr> move;
  if (selected && selected->standardFolderid() == kFolderSpam)
    for (const LightModelPtr& m : messages)
      if (m && !m->ExistForType(kFolderInbox)) move << m;
  trainSpam(messages, false, [move, to = ports_.moveToStandardFolder] {
    if (!move.isEmpty() && to) to(move, kFolderInbox);
  });
}

void MessageCommands::TrainSpamSieveAsBad(const QList<LightModelPtr>& messages) {
  QList<LightModelPtr> move;
  for (const LightModelPtr& m : messages) {
    if (m && !m->ExistForType(kFolderSpam)) move << m;
  }
  trainSpam(messages, true, [move, to = ports_.moveToStandardFolder] {
    if (!move.isEmpty() && to) to(move, kFolderSpam);
  });
}

void MessageCommands::PrintMessageFuzzy() {
  if (ports_.frontComposerMessage) {
    if (const LightModelPtr composed = ports_.frontComposerMessage()) {
      PrintMessage(composed);
      return;
    }
  }
  const QList<LightModelPtr> focused = ports_.focusedMessages ? ports_.focusedMessages() : QList<LightModelPtr>();
  if (!focused.isEmpty()) PrintMessage(focused.first());
}

void MessageCommands::PrintMessage(const LightModelPtr& message) {
  if (message && ports_.print) ports_.print->Populate(message);
}

void MessageCommands::PrintMessageView(const std::shared_ptr<void>& view, const QString& title) {
  MainQueue::shared()->async([this, alive = alive_, view, title] {
    if (alive->load()) PrintMessageViewDirectly(view, title);
  });
}

void MessageCommands::PrintMessageViewDirectly(const std::shared_ptr<void>& view, const QString& title) {
  std::lock_guard lock(printLock_);
  if (!view || !ports_.print) return;
  ports_.print->runPrint(view, PrintSettings{}, title);
}

void MessageCommands::CopyUrlToPasteBoardForMessage(const LightModelPtr& message) {
  if (message && ports_.desktop) ports_.desktop->setClipboardText(message->urlformessage());
}

void MessageCommands::ShowInFinder(const QString& path) {
  if (!path.isEmpty() && ports_.desktop) ports_.desktop->reveal({path});
}

}  // namespace skylark
