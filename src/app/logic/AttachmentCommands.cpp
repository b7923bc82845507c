// Panels and desktop calls run on the main thread (QuillDispatch); the copies of an open run on
// the background queue so a large attachment never holds the interface.
#include "app/logic/AttachmentCommands.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QTimer>

#include "app/logic/AttachmentFiles.h"
#include "app/logic/DocumentTypes.h"
#include "app/logic/TnefReader.h"
#include "core/Localized.h"
#include "core/LogController.h"
#include "core/LogSink.h"
#include "core/QuillDispatch.h"
#include "core/QuillFile.h"
#include "core/QuillString.h"
#include "model/AttachmentModel.h"
#include "model/LightModel.h"
#include "model/PrivateFolder.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SafePath.h"

namespace skylark {
namespace {

// Carries out the user's commands on attachments by moving each step to the thread it needs.
// Opening asks its questions on the main thread, copies the files on a background queue, then
// returns to the main thread to open each copy. Saving picks a target through a panel or the
// download folder and copies there on the main thread. A TNEF file is parsed and made into a
// message in the background before a reader window is opened for it. The injected ports supply
// panels, desktop, folders and downloads, and most commands end quietly when the port they need is
// absent.
QString pathOf(const AttachmentPtr& a) { return a ? a->path().value_or(QString()) : QString(); }

// isFile() is false for a folder and for a link whose target is gone, so callers treat those as
// missing.
bool fileExists(const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

// Types the desktop hands to an interpreter or runs itself.
bool isRunnableType(const QMimeType& type) {
  static const char* const kRunnable[] = {
      "application/x-executable",       "application/x-sharedlib",  "application/x-pie-executable",
      "application/x-shellscript",      "application/x-desktop",    "application/x-ms-dos-executable",
      "application/x-msdownload",       "application/x-msi",        "application/x-perl",
      "application/x-python",           "text/x-python",            "application/x-ruby",
      "application/x-java-archive",     "application/vnd.appimage", "application/x-iso9660-appimage",
      "application/x-bat",              "application/x-csh",        "application/javascript",
      "application/x-ms-shortcut",      "application/x-shar",
  };
  // A type name the database does not know gives an invalid type, which matches nothing here.
  if (!type.isValid()) return false;
  for (const char* name : kRunnable) {
    // inherits() is true for the type itself and for types derived from it, so a special kind of
    // script is caught through its parent type.
    if (type.inherits(QLatin1String(name))) return true;
  }
  return false;
}

}  // namespace

void AttachmentCommands::postError(const QString& text) { LogController::sharedcontroller().PostErrorString(text); }

// Tests run from cheap to costly: the attachment's own verdict, then the type the mail declares,
// then the bytes on disk. One hit is enough, so a harmless declared type cannot hide a program. A
// file not yet on disk is judged by the first two alone.
bool AttachmentCommands::isRunnable(const AttachmentPtr& attachment) {
  if (!attachment) return false;
  if (attachment->isExecutableLike()) return true;
  static const QMimeDatabase db;
  if (isRunnableType(db.mimeTypeForName(attachment->contentype().trimmed().toLower()))) return true;
  const QString path = pathOf(attachment);
  // MatchContent ignores the file name, so a program stored as "photo.jpg" is recognised by its
  // bytes.
  return fileExists(path) && isRunnableType(db.mimeTypeForFile(path, QMimeDatabase::MatchContent));
}

// Needs a non-null attachment; copyAndOpen calls it only after isRunnable, which is false for
// null. Without dialogs the answer is no, so a runnable file does not open unasked.
bool AttachmentCommands::ConfirmOpenExecutable(const AttachmentPtr& attachment) {
  if (!ports_.dialogs) return false;
  AlertSpec alert;
  const QString name = attachment->fileName().isEmpty() ? QFileInfo(pathOf(attachment)).fileName() : attachment->fileName();
  alert.messageText = L("Open \"%1\"?").arg(name);
  alert.informativeText =
      L("This file can run programs on your computer. Open it only if you trust the person who sent it.");
  alert.buttons = {L("Cancel"), L("Open")};
  alert.style = AlertSpec::Style::Warning;
  // Cancel is button 0 and Open is button 1; only an explicit Open goes on.
  return ports_.dialogs->runAlert(alert) == 1;
}

// A null attachment has an empty path and stops here as well.
void AttachmentCommands::OpenAttachment(const AttachmentPtr& attachment) {
  if (!fileExists(pathOf(attachment))) return;
  copyAndOpen({attachment});
}

void AttachmentCommands::OpenAllAttachmentInPreviewMessage(const LightModelPtr& message) {
  if (!message) return;
  // Attachments not on disk are left out silently; no download is started for them.
  QList<AttachmentPtr> onDisk;
  for (const AttachmentPtr& a : message->attachments()) {
    if (fileExists(pathOf(a))) onDisk << a;
  }
  if (!onDisk.isEmpty()) copyAndOpen(onDisk);
}

void AttachmentCommands::copyAndOpen(const QList<AttachmentPtr>& attachments) {
  QuillDispatch::DispatchOnMainThread([this, attachments] {
    QStringList sources;
    for (const AttachmentPtr& a : attachments) {
      // Refusing one file skips only that file: of three attachments with the second refused, two
      // still open. All questions are answered before the first copy starts.
      if (isRunnable(a) && !ConfirmOpenExecutable(a)) continue;
      sources << pathOf(a);
    }
    if (sources.isEmpty()) return;
    const auto queue = ports_.background ? ports_.background
                                         : std::static_pointer_cast<DispatchQueue>(ConcurrentQueue::global(QueuePriority::Background));
    // The folder and the desktop are fetched now, on the main thread. The background block holds
    // its own copies and does not use this object, so it can outlast it.
    const QString tmp = ports_.tmpFolder ? ports_.tmpFolder() : QString();
    const auto desktop = ports_.desktop;
    queue->async([sources, tmp, desktop] {
      for (const QString& source : sources) {
        if (!fileExists(source)) continue;  // gone since it was asked for
        Error err;
        // The desktop gets a read-only copy, so an editor cannot change the stored attachment.
        const QString copy = AttachmentFiles::readOnlyCopy(source, tmp, &err);
        if (copy.isEmpty()) {
          LogController::sharedcontroller().PostError(err);
          // A failed copy is reported and the loop goes on to the next file.
          continue;
        }
        // Each copy opens as soon as it is ready, without waiting for the rest, while the desktop
        // call itself returns to the main thread.
        if (desktop) QuillDispatch::DispatchOnMainThread([desktop, copy] { desktop->openFile(copy); });
      }
    });
  });
}

// Does nothing for an attachment already downloaded or no longer tied to a message, since the back
// end needs both.
void AttachmentCommands::DownloadAttachment(const AttachmentPtr& attachment) {
  if (!attachment || attachment->isDownloaded()) return;
  const LightModelPtr message = attachment->lm();
  if (message && ports_.fetchAttachment) ports_.fetchAttachment(message, attachment);
}

void AttachmentCommands::DownloadAttachments(const LightModelPtr& message) {
  if (message && ports_.fetchAttachments) ports_.fetchAttachments(message);
}

void AttachmentCommands::ChooseCustomDownloadPath(std::function<void()> block) {
  QuillDispatch::DispatchOnMainThread([this, block = std::move(block)] {
    if (!ports_.dialogs) return;
    const QString path = ports_.dialogs->chooseFolder(L("Select"), QString());
    // An empty path ends the command before anything is stored. A path without a last component,
    // such as "/", is turned down the same way.
    if (path.isEmpty() || QFileInfo(path).fileName().isEmpty()) return;
    if (ports_.saveDownloadFolder) ports_.saveDownloadFolder(path);
    // Runs only after the new folder has been handed to the setter, so the block can rely on that
    // order; it does not run when the choice was dropped.
    if (block) block();
  });
}

// Main thread, since it shows a panel. An empty result means no dialogs or no choice, and callers
// stop on it.
QString AttachmentCommands::folderPanel() {
  if (!ports_.dialogs) return {};
  return ports_.dialogs->chooseFolder(L("Save all attachment files"), ports_.downloadFolder ? ports_.downloadFolder() : QString());
}

void AttachmentCommands::SaveAttachment(const AttachmentPtr& attachment) {
  if (!attachment) return;
  QuillDispatch::DispatchOnMainThread([this, attachment] {
    if (!ports_.dialogs) return;
    const QString source = pathOf(attachment);
    // The stored file's name is suggested first, and the name from the mail only when there is no
    // path. It is made a single path component because it is joined to the folder below.
    const QString name = SafePathComponent(source.isEmpty() ? attachment->fileName() : QFileInfo(source).fileName());
    const QString folder = ports_.downloadFolder ? ports_.downloadFolder() : QString();
    const QString destination =
        ports_.dialogs->saveFile(L("Save attachment."), folder.isEmpty() ? name : folder + QLatin1Char('/') + name);
    if (destination.isEmpty()) return;
    // Tested after the panel closes, so a file that vanished while the panel was open is reported
    // here too.
    if (!fileExists(source)) {
      postError(QStringLiteral("File %1 does not exist").arg(source));
      return;
    }
    // The panel has asked before replacing; the copy replaces the old file only once it is whole.
    if (Error err = AttachmentFiles::copyReplacing(source, destination)) LogController::sharedcontroller().PostError(err);
  });
}

void AttachmentCommands::SaveAllAttachmentMessage(const LightModelPtr& message) {
  if (!message) return;
  QuillDispatch::DispatchOnMainThread([this, message] {
    const QString folder = folderPanel();
    if (folder.isEmpty()) return;
    for (const AttachmentPtr& a : message->attachments()) {
      const QString source = pathOf(a);
      if (!fileExists(source)) {
        postError(L("File %1 does not exist").arg(source));
        continue;
      }
      // The name is picked just before each copy, when the earlier files are already in the
      // folder, so attachments that share a name are told apart.
      const QString target = AttachmentFiles::freeTarget(QFileInfo(source).fileName(), folder);
      // The empty test comes first, so no copy is tried without a target. The returned Error
      // counts as true when the copy failed.
      if (target.isEmpty() || AttachmentFiles::copyReplacing(source, target))
        postError(L("Cannot copy file %1").arg(source));
    }
  });
}

void AttachmentCommands::SaveAllAttachmentstoDownload(const QList<AttachmentPtr>& attachments, const QString& path) {
  QuillDispatch::DispatchOnMainThread([this, attachments, path] {
    // A given path wins over the download folder preference.
    const QString destination = path.isEmpty() ? (ports_.downloadFolder ? ports_.downloadFolder() : QString()) : path;
    if (destination.isEmpty()) {
      SystemLog(kLogWordError, QStringLiteral("SaveAllAttachmentstoDownload not pathdest"));
      return;
    }
    if (!quill::DirectoryList(destination)) {
      // A folder that cannot be read leads to the folder panel; the choice is not kept.
      MainQueue::shared()->async([this, alive = std::weak_ptr<int>(alive_), attachments] {
        // The block runs in a later turn of the main queue, when these commands may be gone. The
        // weak pointer expires with them, and the check must come before any use of this.
        if (!alive.lock()) return;
        const QString chosen = folderPanel();
        // The chosen folder goes through the whole method again, so one that cannot be read brings
        // the panel back; an empty choice ends the cycle.
        if (!chosen.isEmpty()) SaveAllAttachmentstoDownload(attachments, chosen);
      });
      return;
    }
    bool revealed = false;
    for (const AttachmentPtr& a : attachments) {
      const QString source = pathOf(a);
      // A null attachment also has an empty path, so this line guards the uses of the pointer
      // below.
      if (source.isEmpty()) continue;
      const QString name = a->IsInternal() && !a->fileName().isEmpty() ? a->fileName() : QFileInfo(source).fileName();
      const QString target = AttachmentFiles::freeTarget(name, destination);
      // copyReplacing would overwrite an existing file, and no panel has asked the user here, so a
      // taken target is reported and skipped.
      if (target.isEmpty() || QFileInfo::exists(target)) {
        postError(L("File %1 exists").arg(target));
        continue;
      }
      if (Error err = AttachmentFiles::copyReplacing(source, target)) {
        SystemLog(kLogWordError, QStringLiteral("SaveAllAttachmentstoDownload Cannot copy file %1").arg(err.description));
        postError(L("Cannot copy file %1").arg(source));
        continue;
      }
      if (!revealed) {
        // Only the first file that was copied is revealed: if the first of three fails, the second
        // is shown. The copies block the main thread, so the timer fires after the loop is done.
        // It captures the desktop alone, not this object.
        revealed = true;
        const auto desktop = ports_.desktop;
        QTimer::singleShot(1000, QCoreApplication::instance(), [desktop, target] {
          if (desktop) desktop->reveal({target});
        });
      }
    }
  });
}

// Touches no ports or members, so it can run on the background queue. An unreadable file, one that
// is no TNEF and a failed build all give empty data.
QByteArray AttachmentCommands::messageForDatFile(const QString& path, const QString& messageId) {
  if (!fileExists(path)) return {};
  const auto tnef = TnefReader::readFile(path);
  if (!tnef) return {};
  return TnefReader::buildMessage(*tnef, messageId);
}

void AttachmentCommands::ShowDatFile(const AttachmentPtr& attachment, std::function<void(bool shown)> done) {
  // Answered at once on the calling thread, before any work is queued.
  if (!attachment || !ports_.windows) {
    if (done) done(false);
    return;
  }
  // The file came with the mail: it is read, parsed and made into a message off the main thread
  // (its parts go to a private folder in Tmp); only the window is made on the main thread.
  const QString path = pathOf(attachment);
  const LightModelPtr owner = attachment->lm();
  const AccountPtr account = owner ? owner->acc() : nullptr;
  const auto background = ports_.background ? ports_.background : ConcurrentQueue::global(QueuePriority::Background);
  // Held weakly so that parsing does not keep the window service alive; if it is gone by the time
  // the message is ready, the result counts as not opened.
  std::weak_ptr<WindowService> windows = ports_.windows;
  background->async([path, account, windows, done = std::move(done)] {
    // One fresh id serves both as the Message-ID written into the data and as the id given to the
    // model.
    const QString messageId = quill::UUIDString();
    const QByteArray data = messageForDatFile(path, messageId);
    const LightModelPtr shown = data.isEmpty() ? nullptr : LightModel::initWithEmlMessage(data, messageId, account);
    if (shown) shown->setExcerptLoaded(1);
    MainQueue::shared()->async([shown, windows, done] {
      const auto w = windows.lock();
      bool opened = false;
      if (shown && w) {
        DocumentPayload payload;
        payload.message = shown;
        opened = w->openDocument(kDocumentTypeReader, payload).ok();
      }
      // No window took the message, so the folder holding its parts is removed here. It runs
      // before the callback, which therefore sees the cleanup done.
      if (!opened) RemovePartsFolderOf(shown);
      if (done) done(opened);
    });
  });
}

// An empty path or an absent desktop makes this a no-op, as in QuickLook below; neither checks
// that the file exists.
void AttachmentCommands::ShowInFinder(const QString& path) {
  if (!path.isEmpty() && ports_.desktop) ports_.desktop->reveal({path});
}

void AttachmentCommands::QuickLook(const QString& path) {
  if (!path.isEmpty() && ports_.desktop) ports_.desktop->preview({path});
}

}  // namespace skylark
