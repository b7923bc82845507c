// One part of a message stored as a file of its own (an attachment proper or an inline part named
// by its Content-ID): its fields, tests, archived form, context menu and the menu's commands.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "core/LockedValue.h"
#include "model/MenuModel.h"
#include "model/ModelServices.h"
#include "platform/foundation/ArchiveValue.h"

namespace skylark {

class ArchiveReader;
class ArchiveWriter;

// The attachment strip view that asked for a menu: told to start the download display.
class AttachmentMenuDelegate {
 public:
  virtual ~AttachmentMenuDelegate() = default;
  virtual void StartAll() = 0;
};

class AttachmentModel final : public Archivable, public std::enable_shared_from_this<AttachmentModel> {
 public:
  // Written out, so that making one does not clear the whole object before every member is set
  // by its own initializer (make_shared would zero a defaulted one first).
  AttachmentModel() {}
  // No path, no message, "" as file name, part id, MIME type and Content-ID, size 0, inline.
  static AttachmentPtr init();

  // Archiving: "encoding", "internalx", "size", "fileName", "path" (home folder as "~"), "partId",
  // "contentype", "contentId".
  static std::shared_ptr<AttachmentModel> initWithCoder(ArchiveReader& coder);
  void encodeWithCoder(ArchiveWriter& coder) const override;
  // The fields in archive order, for the general coder and the store's direct writer alike.
  template <class Coder>
  void encodeFields(Coder& coder) const;
  static constexpr QLatin1StringView kArchiveClassName{"AttachmentModel"};
  QString archiveClassName() const override { return kArchiveClassName; }
  static void registerArchiving();

  QString description() const;
  bool isDownloaded() const;
  bool IsInternal() const { return internalx() == 1; }
  bool isText();
  bool isVisibleAtt();
  bool isForbidden();
  // A file that the desktop would run rather than show (desktop entries, scripts, AppImages,
  // executables): opening it asks first.
  bool isExecutableLike() const;
  // The picture of the attachment: a preview of the file when it is on disk (made by `preview`),
  // otherwise the program's "attachmentfile" image.
  QImage attachImage(const std::function<QImage(const QString& path)>& preview,
                     const std::function<QImage()>& placeholder);
  bool StartConditionalDownload();
  MenuModel attachmentMenu(const std::shared_ptr<AttachmentMenuDelegate>& view, qint64 count);

  // Menu commands.
  void OpenPreview();
  void SaveAttachment();
  void SaveAllAttachmentMessage();
  void ShowInFinder();
  void DeleteAttachment();
  void QuickLookFile();
  void DownloadAttachment();

  // Records are told apart by identity (shared_ptr comparison and hashing); this is the file
  // comparison: the same object, or this record is downloaded and both name the same path.
  bool isEqualToModel(const AttachmentModel& other) const;

  // For a record still being built, which no other thread can reach yet: the fields a message
  // part's record starts with, set without their locks (the path empty but set).
  void fillPartUnshared(const LightModelPtr& lm, const QString& fileName, qint64 internalx, const QString& contentype,
                        const QString& contentId, const QString& partId) {
    lm_.setUnshared(lm);
    fileName_.setUnshared(fileName);
    internalx_ = internalx;
    contentype_.setUnshared(contentype);
    contentId_.setUnshared(contentId);
    path_.setUnshared(QString());
    partId_.setUnshared(partId);
  }

  // Fields.
  qint32 encoding() const { return encoding_; }
  void setEncoding(qint32 v) { encoding_ = v; }
  std::optional<QString> contentId() const { return contentId_.get(); }
  void setContentId(const std::optional<QString>& v) { contentId_.set(v); }
  QString contentype() const { return contentype_.get(); }
  void setContentype(const QString& v) { contentype_.set(v); }
  qint64 internalx() const { return internalx_; }
  void setInternalx(qint64 v) { internalx_ = v; }
  QString fileName() const { return fileName_.get(); }
  void setFileName(const QString& v) { fileName_.set(v); }
  std::optional<QString> path() const { return path_.get(); }
  void setPath(const std::optional<QString>& v) { path_.set(v); }
  qint64 size() const { return size_; }
  void setSize(qint64 v) { size_ = v; }
  std::optional<bool> isTextAttachVar() const { return isTextAttachVar_.get(); }
  void setIsTextAttachVar(std::optional<bool> v) { isTextAttachVar_.set(v); }
  std::optional<bool> isVisibleVar() const { return isVisibleVar_.get(); }
  void setIsVisibleVar(std::optional<bool> v) { isVisibleVar_.set(v); }
  std::optional<bool> isForbiddenVar() const { return isForbiddenVar_.get(); }
  void setIsForbiddenVar(std::optional<bool> v) { isForbiddenVar_.set(v); }
  LightModelPtr lm() const { return lm_.get().lock(); }
  void setLm(const LightModelPtr& v) { lm_.set(v); }
  QString partId() const { return partId_.get(); }
  void setPartId(const QString& v) { partId_.set(v); }
  std::optional<QByteArray> data() const { return data_.get(); }
  void setData(const std::optional<QByteArray>& v) { data_.set(v); }
  bool downloading() const { return downloading_; }

 private:
  std::atomic<qint32> encoding_{0};
  LockedValue<std::optional<QString>> contentId_{QString()};
  LockedValue<QString> contentype_, fileName_, partId_;
  std::atomic<qint64> internalx_{1}, size_{0};
  LockedValue<std::optional<QString>> path_;
  LockedValue<std::optional<bool>> isTextAttachVar_, isVisibleVar_, isForbiddenVar_;
  LockedValue<std::weak_ptr<LightModel>> lm_;
  // Bytes only for parts of parsed messages, a menu's view only while it shows: out of line.
  RareValue<std::optional<QByteArray>> data_;
  RareValue<std::weak_ptr<AttachmentMenuDelegate>> delegate_;
  std::atomic<bool> downloading_{false};
  std::mutex imageLock_;
};

}  // namespace skylark
