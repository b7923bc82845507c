// The sender image permissions: the temporary map in memory, the permanent one in the address
// store's permission file, written whole at every change off the caller's thread. The answers for
// messages read from files stay in memory, by message.
#pragma once

#include "ui/reader/ReaderPorts.h"

#include <QHash>

#include <memory>

namespace skylark {

class ImagePermissionFile;

class LoadImagesStore : public RemoteImagePermissions {
 public:
  // The file "LoadImages.plist" in the folder, written on the caller's thread (tests).
  explicit LoadImagesStore(QString folder);
  // The permanent permissions kept in the address store's file.
  explicit LoadImagesStore(std::shared_ptr<ImagePermissionFile> file);

  static QString Normalize(const QString& address);

  bool CanLoadImageForMail(const QString& address) const override;
  int StatusOfLoadImageTempForMail(const QString& address) const override;
  void ChangeLoadImagesStatusTempForMail(const QString& address, int status) override;
  void ChangeLoadImagesForMail(const QString& address, bool permit) override;
  int StatusOfLoadImageTempForMessage(qint64 account, qint64 row) const override;
  void ChangeLoadImagesStatusTempForMessage(qint64 account, qint64 row, int status) override;

  QString filePath() const;
  // Forgets the choices made for this session only. A file's message keeps its answer: the
  // choice belongs to its window, which a conversation shown elsewhere does not replace.
  void ResetLoadImageTemp() { temporary_.clear(); }

 private:
  QString folder_;
  std::shared_ptr<ImagePermissionFile> file_;
  QHash<QString, int> temporary_;
  QHash<QPair<qint64, qint64>, int> temporaryByMessage_;
  QHash<QString, bool> permanent_;
};

}  // namespace skylark
