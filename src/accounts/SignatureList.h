// An account's signatures, kept as a small list that round-trips the Accounts row's "signatures"
// column (a keyed archive of an array of signature dictionaries), and the folder of their images.
// Each sending address (compared without case) has its own ordered view of the list, its "No
// Signature" entry first and at most one default. Records may come from settings files and older
// editions, so guids, image names and HTML are checked when they are read.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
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
  QStringList attachments;  // file names inside the signature's image folder

  // Storage form: "attachments" as names, the HTML as kept. Export form (storage off): the
  // listed images of the signature's folder (`imageFolder`) become data URIs in "html".
  QVariantMap exportDictionary(qint64 accId, bool storage = true, const QString& imageFolder = {}) const;
  // A guid that is not a UUID (a "No Signature" entry's excepted) is replaced by a new one, since
  // a guid names a folder; the HTML is sanitised.
  static std::shared_ptr<SignatureModel> ImportWithDictionary(const QVariantMap& dictionary);

  // A new signature for the address: the localised "Default" unless a name is given, the default
  // HTML with the display name escaped, a new guid.
  static std::shared_ptr<SignatureModel> initSign(const QString& mail, const QString& displayName, const QString& name);
  // The address's "No Signature" entry: its guid is the address twice, so an address has one.
  static std::shared_ptr<SignatureModel> noneFor(const QString& mail);
  static bool isUuid(const QString& guid);

  bool isEqualToSignature(const SignatureModel& other) const;
  // The HTML with the two obsolete tracking links shown as plain text.
  QString htmlGuess() const;
  // The flattened text, each line escaped, joined by "<br>".
  QString PlainBody() const;
  // The sanitised HTML without document-level tags.
  QString HtmlBody() const;
  // The URL the HTML uses for one of its images.
  QString imageUrl(const QString& fileName) const;
  // The image names the HTML refers to through our URLs.
  QStringList referencedImages(const QString& html) const;
};
using SignaturePtr = std::shared_ptr<SignatureModel>;

class SignatureList {
 public:
  static constexpr int kMaxImageName = 100;
  // The scheme of the URLs signature HTML uses for its images.
  static inline const QString kImageScheme = QStringLiteral("skylark-sig");

  // The signature-image folder of the address under the data folder's SignatureAttachment; empty
  // when the address cannot name a folder.
  static QString signaturePathFor(const QString& root, const QString& mail);
  void calculateSignaturePath(const QString& root, const QString& mail);
  QString signaturesAttachmentPath() const;
  Error LoadSignatures(const QByteArray& data);
  QByteArray Data() const;
  // The stored form of copies taken earlier (archived off the main thread from a snapshot).
  static QByteArray DataOf(const QList<SignatureModel>& signatures);
  QList<SignatureModel> snapshot() const;
  QList<SignaturePtr> signatures() const;
  bool AddSignatureRam(const SignaturePtr& signature);
  // Writes image data given with an imported signature; names that would leave the folder are
  // refused.
  Error WriteAttachment(const QString& fileName, const QByteArray& data);

  // ---- Per-address views and the default rules (in memory; the caller saves) ----
  QStringList Mails() const;
  QList<SignaturePtr> SignatureFormail(const QString& mail) const;
  SignaturePtr DefaultSignature(const QString& mail) const;
  SignaturePtr listed(const SignatureModel& signature) const;
  // A new signature made the only default of its address, with the "No Signature" entry added
  // when missing; nothing when the address is empty.
  SignaturePtr CreateSignature(const QString& mail, const QString& displayName, const QString& name);
  void AssignAtLeastASignatureDefault(const SignaturePtr& signature, bool makeDefault);
  void AssignSignatureDefault(const SignaturePtr& signature);
  bool UpdateSignatureDefault(const SignaturePtr& signature, bool value);
  // Each removes from the list and answers the image folders to delete (`RemoveImageFolder`, off
  // the main thread). One removal keeps a default for the address; several do not.
  QStringList RemoveSignature(const SignaturePtr& signature);
  QStringList RemoveSignatures(const QList<SignaturePtr>& signatures);
  // Adds the "No Signature" entry of each listed address the account still sends from.
  bool CheckNones(const std::function<bool(const QString& mail)>& sendsFrom);

  // ---- Images ----
  // SignatureAttachment/<address>/<guid>; empty when the guid is not a UUID.
  QString imageFolder(const SignatureModel& signature) const;
  // The file behind an image URL of a listed signature, when it is a usable picture file.
  QString imageFileForUrl(const QString& url) const;
  // Where the file behind such a URL may lie, best first, worked out without the disk: the caller
  // takes the first that `checkedImageFile` accepts, off the main thread. Empty for a URL that
  // names no listed signature's image.
  QStringList imagePlacesForUrl(const QString& url) const;
  QStringList imagePlaces(const SignatureModel& signature, const QString& name) const;
  // The file of a listed image name: in the guid's folder, else in the account's folder where
  // imported images land.
  QString imageFile(const SignatureModel& signature, const QString& name) const;

  // Worker-side file operations.
  // A picture within AccountPicture's caps: a regular file (no link) decoding as PNG, JPEG, GIF,
  // WebP or BMP; a null image otherwise.
  static QImage checkedImageFile(const QString& path);
  // The bytes of such a picture, read once, with its MIME type; empty for anything else.
  static QByteArray checkedImageBytes(const QString& path, QString* mimeType = nullptr);
  // The first of `places` (as `imagePlacesForUrl` answers them) holding such a picture: its path,
  // bytes and MIME type; an empty path when none does.
  struct CheckedImage {
    QString path;
    QByteArray bytes;
    QString mimeType;
  };
  static CheckedImage firstCheckedImage(const QStringList& places);
  // Stores dropped or pasted bytes as an image of the folder: the name made safe (no leading dot,
  // at most kMaxImageName characters, the extension of the sniffed type, a free name); answers
  // the name, or an error for anything that is not a raster picture within the caps.
  static Error StoreImage(const QString& folder, const QString& name, const QByteArray& bytes, QString* stored);
  // Deletes an image folder that lies inside root and is no link; a missing folder is fine.
  static Error RemoveImageFolder(const QString& folder, const QString& root);
  // Deletes the files of the folder that are listed in `candidates` (names), no links followed.
  static void PruneImages(const QString& folder, const QStringList& candidates);

 private:
  QList<SignaturePtr> formailLocked(const QString& mail) const;

  mutable std::mutex mutex_;
  QList<SignaturePtr> signatures_;
  QString path_;
};

}  // namespace skylark
