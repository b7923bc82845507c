// Drags out of the message list and files dropped into it.
#include "ui/list/view/MessageListTransfer.h"

#include <QCborArray>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>

#include <mutex>
#include <vector>

#include "core/LogController.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KPasteboard.h"
#include "platform/ui/KScheduler.h"
#include "platform/ui/KTableViewDataSource.h"
#include "ui/list/MessageDragPayload.h"
#include "ui/list/view/ExportProgressPanel.h"

namespace skylark {

namespace {

// Private folders (mode 0700, made by the export's worker) for the files a drag hands over by URL:
// they stay until the program ends, as the target copies them after the drop.
QString newDragFolder() {
  struct Folders {
    std::mutex mutex;
    QStringList paths;
    ~Folders() {
      for (const QString& path : paths) QDir(path).removeRecursively();
    }
  };
  static Folders folders;
  const QString path = QDir(QDir::tempPath())
                           .filePath(QStringLiteral("skylark-drag-") + QUuid::createUuid().toString(QUuid::Id128).left(12));
  std::lock_guard lock(folders.mutex);
  folders.paths.append(path);
  return path;
}

void logExportFailures(const QStringList& failures) {
  for (const QString& line : failures) {
    LogController::sharedcontroller().LogInfo(QStringLiteral("***ERROR*** dragged message not written: %1").arg(line), nullptr);
  }
}

}  // namespace

QByteArray MessageListTransfer::rtfLink(const QString& subject, const QString& url) {
  auto escape = [](const QString& text) {
    QByteArray out;
    for (const QChar c : text) {
      const ushort u = c.unicode();
      if (u == '\\' || u == '{' || u == '}') out += '\\', out += char(u);
      else if (u >= 0x20 && u < 0x80) out += char(u);
      else if (u >= 0x20 || u == '\t') out += "\\u" + QByteArray::number(qint16(u)) + '?';
    }
    return out;
  };
  return "{\\rtf1\\ansi{\\field{\\*\\fldinst{HYPERLINK \"" + escape(url) + "\"}}{\\fldrslt " + escape(subject) + "}}}";
}

bool MessageListTransfer::writeDrag(KPasteboard& pasteboard) {
  pasteboard.declareTypes({MessageDragPayload::type(), KPasteboard::kHTML, KPasteboard::kRTF, KPasteboard::kURL,
                           KPasteboard::kString, KPasteboard::kFilePromise});
  QList<LightModelPtr> messages = ports_.selection ? ports_.selection() : QList<LightModelPtr>();
  QList<DraggedMessage> entries;
  entries.reserve(messages.size());
  QCborArray promises;
  for (const LightModelPtr& m : messages) {
    if (!m || m->isFake()) return false;  // a copy or move still pending: the whole drag waits
    entries.append(DraggedMessage::of(*m));
    promises.append(QStringLiteral("eml"));
  }
  if (!messages.isEmpty()) {
    const LightModelPtr& first = messages.first();
    pasteboard.setString(first->hrefformessage(), KPasteboard::kHTML);
    const QString link = first->urlformessage();
    const QUrl url(link, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty()) {
      pasteboard.setString(url.toString(), KPasteboard::kString);
      pasteboard.setData(rtfLink(first->subjectString(), url.toString()), KPasteboard::kRTF);
    }
    // Other programs take the messages as files: written only when a target reads the list.
    std::weak_ptr<MessageListTransfer> weak = weak_from_this();
    pasteboard.setProvider(KPasteboard::kURL, [weak, messages](const QString&) -> QByteArray {
      const auto self = weak.lock();
      if (!self) return {};
      // The folder is new, so the names are known before the files are written.
      const QString folder = newDragFolder();
      QByteArray list;
      for (const QString& name : self->exportInto(messages, folder, true))
        list += QUrl::fromLocalFile(QDir(folder).filePath(name)).toEncoded() + "\r\n";
      return list;
    });
  }
  pasteboard.setData(MessageDragPayload::encode(entries), MessageDragPayload::type());
  pasteboard.setData(promises.toCborValue().toCbor(), KPasteboard::kFilePromise);
  return true;
}

QStringList MessageListTransfer::writePromisedFiles(const QString& folder, const QList<qint64>& rows) {
  const QList<LightModelPtr> messages = ports_.messagesForRows ? ports_.messagesForRows(rows) : QList<LightModelPtr>();
  if (messages.isEmpty() || folder.isEmpty()) return {};
  return exportInto(messages, folder, false);
}

QStringList MessageListTransfer::exportInto(const QList<LightModelPtr>& messages, const QString& folder, bool createFolder) const {
  const QStringList names = MessageExport::plannedNames(messages);
  // The wait shown lives on the main thread, held by the callbacks that tell it how far the job
  // is; it goes with the last of them. It is asked again once the panel's delay has passed, so
  // one slow message shows it too.
  auto wait = std::make_shared<std::unique_ptr<ExportWait>>(ports_.exportWait ? ports_.exportWait() : nullptr);
  const auto notice = ports_.notice;
  // Each notice reads the job as it is when it runs, so several may find it finished: the first
  // of them alone tells the end.
  auto ended = std::make_shared<bool>(false);
  const auto job = MessageExport::start(messages, names, folder, ports_.raw, [wait, notice, ended](const MessageExport::Job& job) {
    if (*ended) return;
    // Whether it has finished is read before how far it is: the count is raised before the end
    // is marked, so an end seen here comes with the whole count, never the one before it.
    const bool finished = job.finished();
    if (*wait) (*wait)->progressed(job.done(), job.total());
    if (!finished) return;
    *ended = true;
    wait->reset();
    const MessageExport::Result result = job.result();
    logExportFailures(result.failures);
    if (const auto summary = exportSummary(result.failures, job.total()); summary && notice)
      notice(summary->first, summary->second);
  }, createFolder);
  if (*wait) {
    std::weak_ptr<std::unique_ptr<ExportWait>> weakWait = wait;
    std::weak_ptr<const MessageExport::Job> weakJob = job;
    KScheduler::shared().after(ExportProgressPanel::kShowAfter, KScheduler::mainQueue(), [weakWait, weakJob] {
      const auto w = weakWait.lock();
      const auto j = weakJob.lock();
      if (w && *w && j && !j->finished()) (*w)->progressed(j->done(), j->total());
    });
  }
  return names;
}

std::optional<std::pair<QString, QString>> MessageListTransfer::exportSummary(const QStringList& failures, qint64 total) {
  if (failures.isEmpty()) return std::nullopt;
  const QString title = failures.size() == 1 ? QStringLiteral("A message could not be written as a file")
                                             : QStringLiteral("%1 of %2 messages could not be written as files").arg(failures.size()).arg(total);
  return std::make_pair(title, failures.join(QLatin1Char('\n')));
}

QStringList MessageListTransfer::messageFiles(const QStringList& paths) {
  QStringList out;
  for (const QString& p : paths) {
    const QString suffix = QFileInfo(p).suffix();
    if (suffix.compare(QLatin1String("eml"), Qt::CaseInsensitive) == 0 ||
        suffix.compare(QLatin1String("emlx"), Qt::CaseInsensitive) == 0)
      out.append(p);
  }
  return out;
}

bool MessageListTransfer::targetFolderAccepts(FolderPtr* out) const {
  const FolderPtr folder = ports_.selectedFolder ? ports_.selectedFolder() : nullptr;
  const auto account = folder ? folder->acc() : nullptr;
  if (!account || account->isAll()) return false;
  if (out) *out = folder;
  return true;
}

bool MessageListTransfer::validateDrop(const KDraggingInfo& info) const {
  if (!info.data || !targetFolderAccepts(nullptr)) return false;
  // Our own rows carry files made on request: reading them here would write every message.
  if (info.data->hasFormat(MessageDragPayload::type())) return false;
  return !messageFiles(info.fileNames()).isEmpty();
}

std::optional<std::pair<QString, QString>> MessageListTransfer::importSummary(const QStringList& failed, qint64 total) {
  if (failed.isEmpty()) return std::nullopt;
  QStringList names;
  for (const QString& p : failed) names.append(QFileInfo(p).fileName());
  const QString title = failed.size() == 1 ? QStringLiteral("A message could not be imported")
                                           : QStringLiteral("%1 of %2 messages could not be imported").arg(failed.size()).arg(total);
  return std::make_pair(title, names.join(QLatin1Char('\n')));
}

bool MessageListTransfer::acceptDrop(const KDraggingInfo& info) {
  FolderPtr folder;
  if (!validateDrop(info) || !targetFolderAccepts(&folder)) return false;
  const QStringList files = messageFiles(info.fileNames());
  std::weak_ptr<MessageListTransfer> weak = weak_from_this();
  ConcurrentQueue::global(QueuePriority::Background)->async([weak, files, folder] {
    const auto self = weak.lock();
    if (!self) return;
    QStringList failed;
    for (const QString& path : files) {
      if (self->ports_.importFile && self->ports_.importFile(path, folder)) continue;
      LogController::sharedcontroller().LogInfo(QStringLiteral("***ERROR*** Cannot import rfcData %1").arg(path), nullptr);
      failed.append(path);
    }
    if (self->ports_.refresh) self->ports_.refresh(folder);
    const auto summary = importSummary(failed, files.size());
    if (!summary) return;
    MainQueue::shared()->async([weak, summary] {
      if (const auto again = weak.lock(); again && again->ports_.notice) again->ports_.notice(summary->first, summary->second);
    });
  });
  return true;
}

}  // namespace skylark
