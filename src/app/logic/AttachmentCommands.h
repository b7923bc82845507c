// The controller's commands on a message's attachments: open one or all, download, save one or
// all, choose the download folder, and show a TNEF attachment as a message of its own. Panels and
// the desktop are reached through the ports; files follow the rules of AttachmentFiles.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

#include "app/logic/Desktop.h"
#include "app/logic/Dialogs.h"
#include "app/logic/WindowService.h"
#include "model/ModelServices.h"

namespace skylark {

class DispatchQueue;

// What the commands need of the controller around them.
struct AttachmentCommandPorts {
  std::shared_ptr<Desktop> desktop;
  std::shared_ptr<Dialogs> dialogs;
  std::shared_ptr<WindowService> windows;
  // The data folder's Tmp, emptied at every start: opened attachments are copied there.
  std::function<QString()> tmpFolder;
  // The preference and its setter; the getter answers the user's Downloads folder when unset.
  std::function<QString()> downloadFolder;
  std::function<void(const QString&)> saveDownloadFolder;
  // The back ends' downloads (IMAP, Exchange); absent ones download nothing.
  std::function<void(const LightModelPtr&, const AttachmentPtr&)> fetchAttachment;
  std::function<void(const LightModelPtr&)> fetchAttachments;
  // Where opens copy their file; the global background queue when null.
  std::shared_ptr<DispatchQueue> background;
};

class AttachmentCommands {
 public:
  explicit AttachmentCommands(AttachmentCommandPorts ports) : ports_(std::move(ports)) {}

  // Any thread. The copy to Tmp runs on the background queue, the questions and the desktop
  // calls on the main thread.
  void OpenAttachment(const AttachmentPtr& attachment);
  // Each attachment on disk opens from a read-only copy in Tmp, never from the stored file.
  void OpenAllAttachmentInPreviewMessage(const LightModelPtr& message);
  void DownloadAttachment(const AttachmentPtr& attachment);
  void DownloadAttachments(const LightModelPtr& message);
  void ChooseCustomDownloadPath(std::function<void()> block);
  void SaveAttachment(const AttachmentPtr& attachment);
  void SaveAllAttachmentMessage(const LightModelPtr& message);
  void SaveAllAttachmentstoDownload(const QList<AttachmentPtr>& attachments, const QString& path = {});
  // Any thread; returns at once. The file is read and its message built on the background
  // queue, the window opened on the main thread, then `done` runs there. A file that is no TNEF,
  // or whose message cannot be built, shows nothing.
  void ShowDatFile(const AttachmentPtr& attachment, std::function<void(bool shown)> done = {});
  void ShowInFinder(const QString& path);
  void QuickLook(const QString& path);

  // Main thread. A file the desktop would run (a launcher, script or program, by name, mode or
  // content) opens only when the user agrees; true to go on.
  bool ConfirmOpenExecutable(const AttachmentPtr& attachment);
  // By name, permission bits and content type.
  static bool isRunnable(const AttachmentPtr& attachment);
  // The message a TNEF file stands for, as RFC 822 data with the Message-ID; empty when the
  // file cannot be read or the message cannot be built.
  static QByteArray messageForDatFile(const QString& path, const QString& messageId);

 private:
  void copyAndOpen(const QList<AttachmentPtr>& attachments);
  QString folderPanel();
  static void postError(const QString& text);

  AttachmentCommandPorts ports_;
  // Blocks queued for later see through it whether these commands are still there (main thread).
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace skylark
