// An account's signatures, kept as a small list that round-trips the Accounts row's "signatures"
// column (a keyed archive of an array of signature dictionaries), and the folder of their images.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <mutex>

#include "platform/foundation/Error.h"

namespace skylark {

struct SignatureModel {
  QString guid;
  QString name;
  QString mail;
  QString html;
  bool defaultSign = false;
  bool none = false;
  QStringList attachments;  // file names inside the account's signature-image folder

  QVariantMap exportDictionary(qint64 accId) const;
  static std::shared_ptr<SignatureModel> ImportWithDictionary(const QVariantMap& dictionary);
};
using SignaturePtr = std::shared_ptr<SignatureModel>;

class SignatureList {
 public:
  // The signature-image folder of the address under the data folder's SignatureAttachment; empty
  // when the address cannot name a folder.
  static QString signaturePathFor(const QString& root, const QString& mail);
  void calculateSignaturePath(const QString& root, const QString& mail);
  QString signaturesAttachmentPath() const;
  Error LoadSignatures(const QByteArray& data);
  QByteArray Data() const;
  QList<SignaturePtr> signatures() const;
  bool AddSignatureRam(const SignaturePtr& signature);
  // Writes image data given with an imported signature; names that would leave the folder are
  // refused.
  Error WriteAttachment(const QString& fileName, const QByteArray& data);

 private:
  mutable std::mutex mutex_;
  QList<SignaturePtr> signatures_;
  QString path_;
};

}  // namespace skylark
