// What the message list gives to and takes from drags: the dragged messages as the program's
// "msgs" type with this run's token, a link to the first one (HTML, RTF, the link itself as
// text) and the messages as .eml files produced when a target asks (into a private temporary
// folder for a text/uri-list, or into the folder a target names): the names are answered at
// once and each file appears there, complete, as its bytes arrive from a worker, the progress
// shown meanwhile and one notice naming the messages that gave no file; and .eml/.emlx files
// dropped on the list, imported into the selected folder off the main thread, with one notice
// naming the files that failed.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

#include "model/ModelServices.h"
#include "ui/list/MessageExport.h"

namespace skylark {

class KPasteboard;
struct KDraggingInfo;

// What the user sees while the files of a drop are written: told how far the export is after
// each message and once at the end; it goes when destroyed. Main thread.
class ExportWait {
 public:
  virtual ~ExportWait() = default;
  virtual void progressed(qint64 done, qint64 total) = 0;
};

class MessageListTransfer : public std::enable_shared_from_this<MessageListTransfer> {
 public:
  struct Ports {
    std::function<QList<LightModelPtr>()> selection;                     // with conversations expanded
    std::function<QList<LightModelPtr>(const QList<qint64>&)> messagesForRows;
    std::function<FolderPtr()> selectedFolder;
    MessageExport::RawSource raw;                                        // any thread
    // One file into the folder (normalised and stored as a new message); false when refused. Any thread.
    std::function<bool(const QString& path, const FolderPtr& folder)> importFile;
    std::function<void(const FolderPtr& folder)> refresh;                // any thread
    std::function<void(const QString& title, const QString& text)> notice;  // main thread
    std::function<std::unique_ptr<ExportWait>()> exportWait;            // main thread; unset: nothing shown
  };

  explicit MessageListTransfer(Ports ports) : ports_(std::move(ports)) {}
  const Ports& ports() const { return ports_; }

  // The drag of the current selection; false (the drag refused) when a placeholder is among it.
  bool writeDrag(KPasteboard& pasteboard);
  // The drag's messages written into the folder from a worker; the names the files get, at once.
  QStringList writePromisedFiles(const QString& folder, const QList<qint64>& rows);

  // Files offered that the list imports: .eml and .emlx, any case.
  static QStringList messageFiles(const QStringList& paths);
  // Whether a drop would be taken: files, at least one a message, into a folder of a real account.
  bool validateDrop(const KDraggingInfo& info) const;
  // Starts the import; false when refused.
  bool acceptDrop(const KDraggingInfo& info);
  // The one notice after an import: nothing when every file went in.
  static std::optional<std::pair<QString, QString>> importSummary(const QStringList& failed, qint64 total);
  // The one notice after a drag's files were written: nothing when every message gave its file.
  static std::optional<std::pair<QString, QString>> exportSummary(const QStringList& failures, qint64 total);

  // The RTF document of the subject as a link.
  static QByteArray rtfLink(const QString& subject, const QString& url);

 private:
  bool targetFolderAccepts(FolderPtr* folder) const;
  // Starts writing the messages into the folder off the main thread, the progress shown to the
  // user; the names the files get. `createFolder`: the folder is made first, by the worker.
  QStringList exportInto(const QList<LightModelPtr>& messages, const QString& folder, bool createFolder) const;

  Ports ports_;
};

}  // namespace skylark
