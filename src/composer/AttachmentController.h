// The files of one composer: the only part that puts files into the composer's folder and takes
// them out. Attachments proper (external) and the body's images (inline) lie there side by side;
// files are copied and folders zipped on the composer's file queue, so the window goes on while
// they come: each one shows meanwhile as a pending entry with its progress. Its change signal
// names this store, so only its own composer follows it. Main thread, no widgets.
#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "model/ModelServices.h"
#include "platform/foundation/Error.h"

namespace skylark {

class DispatchQueue;

class AttachmentController final : public QObject, public std::enable_shared_from_this<AttachmentController> {
  Q_OBJECT
 public:
  // A copy or zip on its way: what its tile shows until the record comes.
  struct Pending {
    quint64 id = 0;
    QString name;      // the source's name (a folder's archive name)
    qint64 done = 0;   // bytes so far
    qint64 total = 0;  // 0 while a folder is being zipped (its size is not known before)
  };
  // `files`: the composer's serial file queue. `folder` may be set later (the composer's folder is
  // made off the main thread).
  AttachmentController(std::shared_ptr<DispatchQueue> files, QString folder = {});
  ~AttachmentController() override;

  const QString& attachfolder() const { return folder_; }
  void setAttachfolder(const QString& folder) { folder_ = folder; }
  // Names a file may never take in the folder (the message's own spool).
  void setReservedNames(const QStringList& names) { reserved_ = names; }

  // Every record in the order it came, inline and external.
  const QList<AttachmentPtr>& content() const { return content_; }
  // The external records, in content order: what the strip shows.
  QList<AttachmentPtr> arrangedObjects() const;
  const QList<Pending>& pending() const { return pending_; }
  bool busy() const { return !pending_.isEmpty() || jobs_ > 0; }
  // The stored files of every record, in order.
  QStringList paths() const;

  // Takes over a record whose file lies in the folder already (a draft opened again).
  void addObject(const AttachmentPtr& record);
  // Removes the record (the same record, or one naming the same downloaded path) and deletes its
  // stored file on the file queue; the change is signalled in every case.
  void removeObject(const AttachmentPtr& record);

  // Each existing file copied, each existing folder zipped (its name with ".zip"), as external
  // records at the end; a missing path is skipped. Returns at once.
  void addExternalAttachments(const QStringList& paths);
  // Copies of other messages' files (a forward's), keeping each one's name and type.
  void addExternalAttachmentsModels(const QList<AttachmentPtr>& records);

  // Inline files; `done` gets the stored path on the main thread, empty when nothing was added.
  // From data, named after the URL's last component ("image" when it has none).
  void addInternalAttachmentUrl(const QString& urlPath, const QByteArray& data, std::function<void(QString)> done);
  void addInternalAttachmentPath(const QString& path, std::function<void(QString)> done);
  // An inline part of another message, keeping its place below that message's folder (when
  // `sourceFolder` holds it) if every component of that place is a safe name.
  void addInternalAttachmentModel(const AttachmentPtr& source, const QString& sourceFolder, std::function<void(QString)> done);
  // An edited inline image written over its file, in the format its extension names, all or
  // nothing. No record changes.
  void replaceInternalAttachment(const QString& path, const QImage& image, std::function<void(Error)> done);

  // `then` on the main thread once every file job asked for before it is done (Send waits so).
  void whenSettled(std::function<void()> then);
  // The bytes of the records' files once the pending copies are in, measured on the file queue.
  void measure(std::function<void(quint64)> done);

  // ---- Off the main thread (the file queue) ----
  // A free path in `folder` for a wanted name that may hold subfolders: inside the folder always.
  static QString freePath(const QString& folder, const QString& wanted, const QStringList& reserved = {});
  // The wanted name of an inline part stored at `path`: its place below `sourceFolder` when each
  // component is one safe name and the whole lies under the folder, else its last component made
  // safe, else "image".
  static QString inlineWanted(const QString& path, const QString& sourceFolder);
  // A copy of `source` at `target` through a temporary beside it; `progress` gets bytes done.
  static Error copyFile(const QString& source, const QString& target, const std::function<void(qint64)>& progress = {});
  static quint64 folderSize(const QString& folder);

 signals:
  // A record came or went; names the store.
  void changed(AttachmentController* store);
  // A pending entry moved on.
  void progressed(AttachmentController* store);
  // A file could not be added or removed: said to the user by the composer.
  void failed(AttachmentController* store, const QString& message, const QString& detail);

 private:
  quint64 startPending(const QString& name, qint64 total);
  void finishPending(quint64 id, const AttachmentPtr& record, const Error& error, const QString& name);
  void addInline(std::function<AttachmentPtr(const QString& folder, const QStringList& reserved, Error*)> make,
                 std::function<void(QString)> done);
  void run(std::function<void()> job);

  std::shared_ptr<DispatchQueue> files_;
  QString folder_;
  QStringList reserved_;
  QList<AttachmentPtr> content_;
  QList<Pending> pending_;
  quint64 nextId_ = 1;
  int jobs_ = 0;
};

}  // namespace skylark
