// Server work runs as operations of the account's connection pool, so a failure left on the
// connection is retried by the pool; panels are shown from the main queue.
#include "app/logic/MessageCommands.h"

#include <QFileInfo>
#include <QSaveFile>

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

Error writeRaw(const QString& path, const QByteArray& data) {
  QSaveFile file(path);
  file.setDirectWriteFallback(false);
  if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
    return Error(kSkylarkErrorDomain, 30000, L("Cannot write file %1").arg(path), {{QStringLiteral("reason"), file.errorString()}});
  return {};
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

void MessageCommands::ExportEmlMessage(const LightModelPtr& message) {
  if (!message) return;
  // The server's copy may take a while: it is fetched on a worker (which may wait for the pool),
  // and the file is asked for and written once the bytes are here. The status line says so.
  const QString subject = message->subjectString();
  if (ports_.progress) ports_.progress(QStringLiteral("Exporting \"%1\"...").arg(subject));
  auto alive = alive_;
  // The worker reads through commands of its own over the same ports: these may be gone by then.
  ConcurrentQueue::global()->async([this, ports = ports_, alive, message, subject] {
    std::optional<QByteArray> raw;
    if (alive->load()) raw = MessageCommands(ports).rawMessage(message);
    MainQueue::shared()->async([this, alive, subject, raw = std::move(raw)] {
      if (!alive->load()) return;
      if (ports_.progress) ports_.progress(QString());
      if (!raw || raw->isEmpty()) {
        LogController::sharedcontroller().PostError(
            Error(kSkylarkErrorDomain, 30001, L("The message \"%1\" could not be exported: its source cannot be read").arg(subject)));
        return;
      }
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
  // The file is written on a worker, replaced whole or not at all; the status line says so.
  if (ports_.progress) ports_.progress(QStringLiteral("Writing \"%1\"...").arg(QFileInfo(path).fileName()));
  auto alive = alive_;
  const auto progress = ports_.progress;
  const auto written = ports_.exportWritten;
  ConcurrentQueue::global()->async([alive, progress, written, path, raw] {
    Error e = writeRaw(path, raw);
    MainQueue::shared()->async([alive, progress, written, path, e = std::move(e)] {
      if (alive->load() && progress) progress(QString());
      if (e) LogController::sharedcontroller().PostError(e);
      if (written) written(path, e);
    });
  });
}

QList<QByteArray> MessageCommands::rawMessages(const QList<LightModelPtr>& messages) {
  QList<QByteArray> out;
  for (const LightModelPtr& m : messages) {
    if (!m || !m->excerptLoaded()) continue;
    const AccountPtr account = m->acc();
    std::optional<QByteArray> raw;
    if (account && account->isPop()) raw = m->popMessageRfcData();
    else if (account && account->isLocalAccount()) {
      if (const auto built = m->rfcBuild()) raw = built->toUtf8();
    } else if (account) {
      if (const auto stored = account->ExtendRfcForRowid(m->rowid())) raw = stored->toUtf8();
    }
    if (raw && !raw->isEmpty()) out << *raw;
  }
  return out;
}

void MessageCommands::trainSpam(const QList<LightModelPtr>& messages, bool asSpam) {
  const std::shared_ptr<SpamFilter> filter = ports_.spam;
  if (!filter || messages.isEmpty()) return;
  // The raw texts are read from the stores (SQLite) and the filter answers when it likes: both on
  // a worker, never on the thread that chose the command.
  ConcurrentQueue::global(QueuePriority::Background)->async([filter, messages, asSpam] {
    const QList<QByteArray> raw = rawMessages(messages);
    if (asSpam) filter->addToSpamMessages(raw);
    else filter->addToGoodMessages(raw);
  });
}

void MessageCommands::TrainSpamSieveAsGood(const QList<LightModelPtr>& messages) {
  trainSpam(messages, false);
  const FolderPtr selected = ports_.selectedFolder ? ports_.selectedFolder() : nullptr;
  if (!selected || selected->standardFolderid() != kFolderSpam) return;
  QList<LightModelPtr> move;
  for (const LightModelPtr& m : messages) {
    if (m && !m->ExistForType(kFolderInbox)) move << m;
  }
  if (!move.isEmpty() && ports_.moveToStandardFolder) ports_.moveToStandardFolder(move, kFolderInbox);
}

void MessageCommands::TrainSpamSieveAsBad(const QList<LightModelPtr>& messages) {
  trainSpam(messages, true);
  QList<LightModelPtr> move;
  for (const LightModelPtr& m : messages) {
    if (m && !m->ExistForType(kFolderSpam)) move << m;
  }
  if (!move.isEmpty() && ports_.moveToStandardFolder) ports_.moveToStandardFolder(move, kFolderSpam);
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
  MainQueue::shared()->async([this, view, title] { PrintMessageViewDirectly(view, title); });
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
