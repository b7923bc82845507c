// The reader's side of the sender image permissions: the address store's permanent and
// temporary answers by sender, asked with the sender's mail in lower case, and the answers for
// messages read from files, which stay in memory by message.
#pragma once

#include "ui/reader/ReaderPorts.h"

#include <QHash>

#include <memory>

namespace skylark {

class ImagePermissions;

class LoadImagesStore : public RemoteImagePermissions {
 public:
  // Over the file "LoadImages.plist" in the folder (none: memory only), read now (tests).
  explicit LoadImagesStore(QString folder);
  // Over the address store's permissions.
  explicit LoadImagesStore(std::shared_ptr<ImagePermissions> permissions);
  ~LoadImagesStore() override;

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
  void ResetLoadImageTemp();

 private:
  std::shared_ptr<ImagePermissions> permissions_;
  QHash<QPair<qint64, qint64>, int> temporaryByMessage_;
};

}  // namespace skylark
