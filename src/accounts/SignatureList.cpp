// Signature records, their export dictionaries, the archived list and the image folder.
#include "accounts/SignatureList.h"

#include <QDir>
#include <QSaveFile>

#include "accounts/RecordValues.h"
#include "platform/foundation/SafePath.h"

namespace skylark {

QVariantMap SignatureModel::exportDictionary(qint64 accId) const {
  return {{QStringLiteral("accId"), accId},       {QStringLiteral("defaultSign"), defaultSign},
          {QStringLiteral("mail"), mail},         {QStringLiteral("name"), name},
          {QStringLiteral("html"), html},         {QStringLiteral("guid"), guid},
          {QStringLiteral("none"), none},         {QStringLiteral("attachments"), attachments}};
}

SignaturePtr SignatureModel::ImportWithDictionary(const QVariantMap& d) {
  auto s = std::make_shared<SignatureModel>();
  auto text = [&](const char* key, QString* out) {
    const QVariant v = d.value(QString::fromLatin1(key));
    if (v.typeId() == QMetaType::QString) *out = v.toString();
  };
  text("guid", &s->guid);
  text("name", &s->name);
  text("mail", &s->mail);
  text("html", &s->html);
  s->defaultSign = d.value(QStringLiteral("defaultSign")).toLongLong() != 0;
  s->none = d.value(QStringLiteral("none")).toLongLong() != 0;
  for (const QVariant& v : d.value(QStringLiteral("attachments")).toList()) {
    // Only plain file names: a name that is not its own safe component would point elsewhere.
    const QString name = v.toString();
    if (!name.isEmpty() && SafePathComponent(name) == name && !name.startsWith(QLatin1Char('.'))) s->attachments.append(name);
  }
  return s;
}

QString SignatureList::signaturePathFor(const QString& root, const QString& mail) {
  if (mail.isEmpty()) return {};
  return SafeChildPath(root + QStringLiteral("/SignatureAttachment"), mail);
}

void SignatureList::calculateSignaturePath(const QString& root, const QString& mail) {
  const QString path = signaturePathFor(root, mail);
  if (!path.isEmpty()) QDir().mkpath(path);
  std::lock_guard l(mutex_);
  path_ = path;
}

QString SignatureList::signaturesAttachmentPath() const {
  std::lock_guard l(mutex_);
  return path_;
}

Error SignatureList::LoadSignatures(const QByteArray& data) {
  QList<SignaturePtr> loaded;
  if (Error e = records::decodeDictionaryList(data, [&](const QVariantMap& d) {
        if (SignaturePtr s = SignatureModel::ImportWithDictionary(d)) loaded.append(s);
      }))
    return e;
  std::lock_guard l(mutex_);
  signatures_ = loaded;
  return {};
}

QByteArray SignatureList::Data() const {
  QList<QVariantMap> list;
  for (const SignaturePtr& s : signatures()) list.append(s->exportDictionary(0));
  return records::encodeDictionaryList(list);
}

QList<SignaturePtr> SignatureList::signatures() const {
  std::lock_guard l(mutex_);
  return signatures_;
}

bool SignatureList::AddSignatureRam(const SignaturePtr& signature) {
  if (!signature) return false;
  std::lock_guard l(mutex_);
  for (const SignaturePtr& s : signatures_) {
    if (s == signature || (!s->guid.isEmpty() && s->guid == signature->guid)) return false;
  }
  signatures_.append(signature);
  return true;
}

Error SignatureList::WriteAttachment(const QString& fileName, const QByteArray& data) {
  const QString folder = signaturesAttachmentPath();
  if (folder.isEmpty() || fileName.isEmpty() || SafePathComponent(fileName) != fileName || fileName.startsWith(QLatin1Char('.')))
    return Error(kSkylarkErrorDomain, 1, QStringLiteral("Not a usable signature image name"));
  const QString path = SafeChildPath(folder, fileName);
  if (path.isEmpty() || !PathLiesUnder(path, folder)) return Error(kSkylarkErrorDomain, 1, QStringLiteral("Not a usable signature image name"));
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
    return Error(kSkylarkErrorDomain, 2, QStringLiteral("Cannot write the signature image"));
  return {};
}

}  // namespace skylark
