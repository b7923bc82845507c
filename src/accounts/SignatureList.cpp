// Signature records, their export dictionaries, the archived list, the per-address default rules
// and the image folders.
#include "accounts/SignatureList.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>

#include "accounts/AccountPicture.h"
#include "accounts/RecordValues.h"
#include "accounts/SignatureHtml.h"
#include "core/HtmlText.h"
#include "core/Localized.h"
#include "core/QuillString.h"
#include "platform/foundation/SafePath.h"

namespace skylark {

namespace {

// The two obsolete tracking links older editions put into signatures.
const QStringList& trackingLinks() {
  // htmlGuess replaces these as exact text, so a link with other spacing or letter case stays.
  static const QStringList links{QStringLiteral("<a href=\"http://www.skylarkmail.com/tracking\">Skylark</a>"),
                                 QStringLiteral("<a href=\"http://skylarkmail.net/tracking\">Skylark</a>")};
  return links;
}

// The names are those QImageReader reports, which is why JPEG is "jpeg" here; mimeOfFormat builds
// the MIME type straight from them.
const QStringList& pictureFormats() {
  static const QStringList formats{QStringLiteral("png"), QStringLiteral("jpeg"), QStringLiteral("gif"),
                                   QStringLiteral("webp"), QStringLiteral("bmp")};
  return formats;
}

QString sniffedFormat(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // The bytes decide, not a file name. Unrecognised data gives an empty format, which
  // pictureFormats does not contain.
  reader.setDecideFormatFromContent(true);
  return QString::fromLatin1(reader.format()).toLower();
}

QString mimeOfFormat(const QString& format) { return QStringLiteral("image/") + format; }

bool usableName(const QString& name) {
  // A name that would have to be altered is refused, not repaired. The leading-dot test also rules
  // out hidden files.
  return !name.isEmpty() && SafePathComponent(name) == name && !name.startsWith(QLatin1Char('.'));
}

// Derived from the address, so the same spelling gives the same guid each time. It holds an
// underscore and so is never a UUID, which keeps imageFolder from naming a folder for it.
QString noneGuid(const QString& mail) { return mail + QStringLiteral("_") + mail; }

Error notAPicture() {
  return Error(kSkylarkErrorDomain, 1, L("Only pictures (PNG, JPEG, GIF) can go into a signature."));
}

}  // namespace

// ---- SignatureModel ----

bool SignatureModel::isUuid(const QString& guid) {
  static const QRegularExpression re(QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
  // The length test is needed beside the pattern, because "$" also matches before a trailing line
  // break.
  return guid.size() == 36 && re.match(guid).hasMatch();
}

SignaturePtr SignatureModel::initSign(const QString& mail, const QString& displayName, const QString& name) {
  auto s = std::make_shared<SignatureModel>();
  s->guid = quill::UUIDString();
  s->mail = mail;
  s->name = name.trimmed().isEmpty() ? L("Default") : name;
  // The display name is plain text and is escaped before it enters the markup. The odd break form
  // used here is one that SignatureHtml::sanitise turns into a real line break.
  s->html = QStringLiteral("<div style=\"font-family:helvetica,arial;font-size:13px\">--&nbsp;</br>%1</br>Sent with Skylark</div>")
                .arg(displayName.toHtmlEscaped());
  return s;
}

SignaturePtr SignatureModel::noneFor(const QString& mail) {
  auto s = std::make_shared<SignatureModel>();
  s->guid = noneGuid(mail);
  s->mail = mail;
  s->name = L("No Signature");
  s->none = true;
  return s;
}

bool SignatureModel::isEqualToSignature(const SignatureModel& other) const {
  // Identity is the guid, not the content. Two records with empty guids are equal only when they
  // are the same object.
  return this == &other || (!guid.isEmpty() && guid == other.guid);
}

// Works on a copy; the stored html keeps the links.
QString SignatureModel::htmlGuess() const {
  QString out = html;
  for (const QString& link : trackingLinks()) out.replace(link, QStringLiteral("Skylark"));
  return out;
}

QString SignatureModel::PlainBody() const {
  const QStringList lines = quill::flattenHtmlBase(htmlGuess(), false, false).split(QLatin1Char('\n'));
  QStringList escaped;
  escaped.reserve(lines.size());
  // Escaped after the split, so that the breaks joined in below stay markup while the text does
  // not.
  for (const QString& line : lines) escaped.append(line.toHtmlEscaped());
  return escaped.join(QStringLiteral("<br>"));
}

// Filtered again at use, because html is a plain field that can be set without passing through the
// import.
QString SignatureModel::HtmlBody() const { return SignatureHtml::sanitise(htmlGuess()); }

QString SignatureModel::imageUrl(const QString& fileName) const {
  // The three-argument form of arg replaces all places in one pass, so the percent signs of an
  // encoded name are not taken for placeholders: "my logo.png" goes in as "my%20logo.png".
  return QStringLiteral("%1://s/%2/%3").arg(SignatureList::kImageScheme, guid, QString::fromLatin1(QUrl::toPercentEncoding(fileName)));
}

// Gives the decoded names in order of first use, each once. A question mark ends a name, so
// "logo.png?quill_dummy=5" counts as "logo.png". Addresses with another signature's guid do not
// match the prefix.
QStringList SignatureModel::referencedImages(const QString& text) const {
  QStringList names;
  const QString prefix = QStringLiteral("%1://s/%2/").arg(SignatureList::kImageScheme, guid);
  for (qsizetype at = text.indexOf(prefix, 0, Qt::CaseInsensitive); at >= 0; at = text.indexOf(prefix, at + 1, Qt::CaseInsensitive)) {
    qsizetype end = at + prefix.size();
    while (end < text.size() && !QStringLiteral("\"' <>?#&)").contains(text.at(end))) ++end;
    const QString name = QUrl::fromPercentEncoding(text.mid(at + prefix.size(), end - at - prefix.size()).toUtf8());
    if (!name.isEmpty() && !names.contains(name)) names.append(name);
  }
  return names;
}

// With storage set, the html goes out unchanged and the pictures stay files. Otherwise the listed
// pictures are embedded, and the imageFolder argument says where to find them.
QVariantMap SignatureModel::exportDictionary(qint64 accId, bool storage, const QString& imageFolder) const {
  QString text = html;
  if (!storage && !attachments.isEmpty()) {
    // The editor's cache-breaking query goes; each listed picture travels inside the HTML.
    static const QRegularExpression dummy(QStringLiteral("\\?quill_dummy=[^\"]+\""), QRegularExpression::CaseInsensitiveOption);
    // Has to come before the loop: a query left in place would end up behind the data URI that
    // replaces the address. The pattern takes in the closing quote, which is put back.
    text.replace(dummy, QStringLiteral("\""));
    for (const QString& name : attachments) {
      const QString path = imageFolder.isEmpty() ? QString() : SafeChildPath(imageFolder, name);
      // A picture that is missing or fails the check is passed over, and its reference stays in
      // the html.
      if (path.isEmpty() || SignatureList::checkedImageFile(path).isNull()) continue;
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly)) continue;
      const QByteArray bytes = file.read(AccountPicture::kMaxBytes);
      if (bytes.isEmpty()) continue;
      const QString uri = QStringLiteral("data:%1;base64,%2").arg(mimeOfFormat(sniffedFormat(bytes)), QString::fromLatin1(bytes.toBase64()));
      text.replace(imageUrl(name), uri);
      // The html may also name the picture by its path on disk, so that form is replaced as well.
      text.replace(QStringLiteral("file://") + path, uri);
    }
  }
  return {{QStringLiteral("accId"), accId},       {QStringLiteral("defaultSign"), defaultSign ? 1 : 0},
          {QStringLiteral("mail"), mail},         {QStringLiteral("name"), name},
          {QStringLiteral("html"), text},         {QStringLiteral("guid"), guid},
          {QStringLiteral("none"), none},         {QStringLiteral("attachments"), attachments}};
}

// Only string values are taken for the four texts; any other type leaves the field at its default.
// The guid is settled before the html is touched, because imageUrl builds addresses from it.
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
  s->defaultSign = d.value(QStringLiteral("defaultSign")).toLongLong() > 0;
  s->none = d.value(QStringLiteral("none")).toLongLong() != 0;
  // A guid names a folder that a removal deletes: only a UUID may.
  if (s->none) s->guid = noneGuid(s->mail);
  else if (!isUuid(s->guid)) s->guid = quill::UUIDString();
  QStringList fileRefs;
  for (const QVariant& v : d.value(QStringLiteral("attachments")).toList()) {
    // Only names: an absolute path of the older form keeps its last component, which is then
    // looked up inside our own folder, never where the path pointed.
    QString name = v.toString();
    if (name.startsWith(QLatin1Char('/'))) {
      fileRefs.append(name);
      name = QFileInfo(name).fileName();
    }
    if (usableName(name) && !s->attachments.contains(name)) s->attachments.append(name);
  }
  // For "/old/place/logo.png" the name kept is "logo.png", and the html's file address of that
  // path becomes this signature's own image address. Names refused above get no rewriting.
  for (const QString& path : fileRefs) {
    const QString name = QFileInfo(path).fileName();
    if (s->attachments.contains(name)) s->html.replace(QStringLiteral("file://") + path, s->imageUrl(name));
  }
  // Comes after the rewriting: the sanitiser drops file addresses from src, so the older pictures
  // would otherwise lose their reference.
  if (!s->none) s->html = SignatureHtml::sanitise(s->html);
  return s;
}

// ---- SignatureList ----

QString SignatureList::signaturePathFor(const QString& root, const QString& mail) {
  if (mail.isEmpty()) return {};
  return SafeChildPath(root + QStringLiteral("/SignatureAttachment"), mail);
}

// The folder is made before the mutex is taken, so disk work does not hold up readers. An unusable
// mail stores an empty path, which switches off the image look-ups and WriteAttachment.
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
  // Decoded into a list of its own and swapped in only on success: broken data returns its error
  // and leaves the current signatures untouched. A successful load replaces them and does not
  // merge.
  QList<SignaturePtr> loaded;
  if (Error e = records::decodeDictionaryList(data, [&](const QVariantMap& d) {
        if (SignaturePtr s = SignatureModel::ImportWithDictionary(d)) loaded.append(s);
      }))
    return e;
  std::lock_guard l(mutex_);
  signatures_ = loaded;
  return {};
}

QByteArray SignatureList::DataOf(const QList<SignatureModel>& signatures) {
  QList<QVariantMap> list;
  list.reserve(signatures.size());
  // The loop variable is a copy on purpose, so the cleaned html goes into the data and not back
  // into the caller's records.
  for (SignatureModel s : signatures) {
    if (!s.none) s.html = SignatureHtml::sanitise(s.html);
    list.append(s.exportDictionary(0));
  }
  return records::encodeDictionaryList(list);
}

QByteArray SignatureList::Data() const { return DataOf(snapshot()); }

// Copies the records themselves under the mutex, so encoding can run after it is released.
// signatures() copies only the pointers: a change made through those is seen by the list.
QList<SignatureModel> SignatureList::snapshot() const {
  std::lock_guard l(mutex_);
  QList<SignatureModel> copies;
  copies.reserve(signatures_.size());
  for (const SignaturePtr& s : signatures_) copies.append(*s);
  return copies;
}

QList<SignaturePtr> SignatureList::signatures() const {
  std::lock_guard l(mutex_);
  return signatures_;
}

// The search and the append share one lock, so two threads cannot both add the same guid. False
// means a null pointer or a duplicate.
bool SignatureList::AddSignatureRam(const SignaturePtr& signature) {
  if (!signature) return false;
  std::lock_guard l(mutex_);
  for (const SignaturePtr& s : signatures_) {
    if (s == signature || s->isEqualToSignature(*signature)) return false;
  }
  signatures_.append(signature);
  return true;
}

// Writes into the address's own folder, the second place imagePlaces looks, and replaces a file of
// the same name. StoreImage, in contrast, picks a free name.
Error SignatureList::WriteAttachment(const QString& fileName, const QByteArray& data) {
  const QString folder = signaturesAttachmentPath();
  if (folder.isEmpty() || !usableName(fileName))
    return Error(kSkylarkErrorDomain, 1, QStringLiteral("Not a usable signature image name"));
  const QString path = SafeChildPath(folder, fileName);
  if (path.isEmpty() || !PathLiesUnder(path, folder)) return Error(kSkylarkErrorDomain, 1, QStringLiteral("Not a usable signature image name"));
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
    return Error(kSkylarkErrorDomain, 2, QStringLiteral("Cannot write the signature image"));
  return {};
}

// ---- Per-address views and default rules ----

QStringList SignatureList::Mails() const {
  // Addresses differing only in letter case count as one and come out in lower case, in order of
  // first appearance.
  QStringList mails;
  for (const SignaturePtr& s : signatures()) {
    const QString m = s->mail.toLower();
    if (!mails.contains(m)) mails.append(m);
  }
  return mails;
}

// The caller holds the mutex. The "No Signature" entry comes first whatever its position in the
// list; CreateSignature, CheckNones and AssignAtLeastASignatureDefault rely on that order.
QList<SignaturePtr> SignatureList::formailLocked(const QString& mail) const {
  QList<SignaturePtr> nones, others;
  for (const SignaturePtr& s : signatures_) {
    if (s->mail.compare(mail, Qt::CaseInsensitive) != 0) continue;
    (s->none ? nones : others).append(s);
  }
  return nones + others;
}

QList<SignaturePtr> SignatureList::SignatureFormail(const QString& mail) const {
  std::lock_guard l(mutex_);
  return formailLocked(mail);
}

// May return the "No Signature" entry, which can be the default like any other; null means no
// entry is marked.
SignaturePtr SignatureList::DefaultSignature(const QString& mail) const {
  for (const SignaturePtr& s : SignatureFormail(mail))
    if (s->defaultSign) return s;
  return nullptr;
}

SignaturePtr SignatureList::listed(const SignatureModel& signature) const {
  std::lock_guard l(mutex_);
  for (const SignaturePtr& s : signatures_)
    if (s->isEqualToSignature(signature)) return s;
  return nullptr;
}

// The "No Signature" entry is added before the new one, and the new one becomes the default.
// Returns null for a blank address.
SignaturePtr SignatureList::CreateSignature(const QString& mail, const QString& displayName, const QString& name) {
  if (mail.trimmed().isEmpty()) return nullptr;
  const SignaturePtr s = SignatureModel::initSign(mail, displayName, name.trimmed());
  // One "No Signature" entry per address, whatever the letter case it was made with.
  const QList<SignaturePtr> existing = SignatureFormail(mail);
  if (existing.isEmpty() || !existing.first()->none) AddSignatureRam(SignatureModel::noneFor(mail));
  if (!AddSignatureRam(s)) {
    qWarning("[***ERROR***] CreateSignatureAccountNameMail cannot add for %s", qPrintable(mail));
    return nullptr;
  }
  AssignAtLeastASignatureDefault(s, true);
  return s;
}

// Without makeDefault, exactly one default is left alone; none or several are reset to a single
// one. With no default, the list none, A, B marks A, while a list of one marks that entry.
void SignatureList::AssignAtLeastASignatureDefault(const SignaturePtr& signature, bool makeDefault) {
  if (!signature) return;
  const QList<SignaturePtr> list = SignatureFormail(signature->mail);
  if (list.isEmpty()) return;
  QList<SignaturePtr> defaults;
  for (const SignaturePtr& s : list)
    if (s->defaultSign) defaults.append(s);
  if (defaults.size() == 1 && !makeDefault) return;
  for (const SignaturePtr& s : defaults) s->defaultSign = false;
  if (makeDefault) {
    // The flag is set on the object passed in, not looked up by guid, so the caller has to pass
    // the record the list holds. Without makeDefault only its mail is used, so RemoveSignature can
    // pass a record already taken out.
    signature->defaultSign = true;
    return;
  }
  (list.size() == 1 ? list.first() : list.at(1))->defaultSign = true;
}

// Clears the flag on the address's other signatures and leaves that of the given one as it is.
void SignatureList::AssignSignatureDefault(const SignaturePtr& signature) {
  if (!signature) return;
  for (const SignaturePtr& s : SignatureFormail(signature->mail))
    if (!s->isEqualToSignature(*signature)) s->defaultSign = false;
}

bool SignatureList::UpdateSignatureDefault(const SignaturePtr& signature, bool value) {
  if (!signature) return false;
  {
    std::lock_guard l(mutex_);
    // The caller may hold another object with the same guid. It takes the old one's place in the
    // list, so its other edits take effect too. An unknown guid changes nothing and returns false.
    auto it = std::find_if(signatures_.begin(), signatures_.end(), [&](const SignaturePtr& s) { return s->isEqualToSignature(*signature); });
    if (it == signatures_.end()) return false;
    signature->defaultSign = value;
    *it = signature;
  }
  // Called after the lock's scope has ended, since it takes the same mutex through
  // SignatureFormail.
  AssignSignatureDefault(signature);
  return true;
}

// Changes the list only. The returned image folder still exists, and deleting it is left to the
// caller, for which RemoveImageFolder is there.
QStringList SignatureList::RemoveSignature(const SignaturePtr& signature) {
  if (!signature) return {};
  {
    std::lock_guard l(mutex_);
    signatures_.removeIf([&](const SignaturePtr& s) { return s->isEqualToSignature(*signature); });
  }
  QStringList folders;
  if (const QString folder = imageFolder(*signature); !folder.isEmpty()) folders.append(folder);
  AssignAtLeastASignatureDefault(signature, false);
  return folders;
}

// Like RemoveSignature for several at once, but the default flags of the remaining signatures are
// not reassigned.
QStringList SignatureList::RemoveSignatures(const QList<SignaturePtr>& list) {
  QStringList folders;
  for (const SignaturePtr& signature : list) {
    if (!signature) continue;
    {
      std::lock_guard l(mutex_);
      signatures_.removeIf([&](const SignaturePtr& s) { return s->isEqualToSignature(*signature); });
    }
    if (const QString folder = imageFolder(*signature); !folder.isEmpty()) folders.append(folder);
  }
  return folders;
}

bool SignatureList::CheckNones(const std::function<bool(const QString& mail)>& sendsFrom) {
  bool changed = false;
  for (const QString& mail : Mails()) {
    const QList<SignaturePtr> list = SignatureFormail(mail);
    // Looking at the first entry is enough because of the order formailLocked gives. Without a
    // callback nothing is added.
    if (list.isEmpty() || list.first()->none || !sendsFrom || !sendsFrom(mail)) continue;
    // Uses the spelling of the stored record, as Mails returns lower case.
    changed |= AddSignatureRam(SignatureModel::noneFor(list.first()->mail));
  }
  return changed;
}

// ---- Images ----

QString SignatureList::imageFolder(const SignatureModel& signature) const {
  // Callers may delete this folder with all its contents, so only a UUID may name it.
  if (signature.none || !SignatureModel::isUuid(signature.guid)) return {};
  const QString root = signaturesAttachmentPath();
  return root.isEmpty() ? QString() : SafeChildPath(root, signature.guid);
}

// Answers only for names the signature lists. The signature's own folder comes before the shared
// folder of the address, and the paths are not tested for existence.
QStringList SignatureList::imagePlaces(const SignatureModel& signature, const QString& name) const {
  if (!usableName(name) || !signature.attachments.contains(name)) return {};
  QStringList places;
  for (const QString& folder : {imageFolder(signature), signaturesAttachmentPath()}) {
    if (folder.isEmpty()) continue;
    const QString path = SafeChildPath(folder, name);
    if (!path.isEmpty()) places << path;
  }
  return places;
}

QString SignatureList::imageFile(const SignatureModel& signature, const QString& name) const {
  for (const QString& path : imagePlaces(signature, name))
    if (QFileInfo(path).isFile()) return path;
  return {};
}

QStringList SignatureList::imagePlacesForUrl(const QString& url) const {
  const QUrl u(url);
  if (u.scheme() != kImageScheme || u.host() != QLatin1String("s")) return {};
  // Split after decoding, so an encoded slash inside a name makes a third part and the address is
  // refused.
  const QStringList parts = u.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
  if (parts.size() != 2 || !SignatureModel::isUuid(parts.at(0))) return {};
  // The probe carries only the guid, which is all that listed compares. An address whose signature
  // is not in the list finds nothing.
  SignatureModel probe;
  probe.guid = parts.at(0);
  const SignaturePtr s = listed(probe);
  return s ? imagePlaces(*s, parts.at(1)) : QStringList();
}

QString SignatureList::imageFileForUrl(const QString& url) const {
  for (const QString& path : imagePlacesForUrl(url))
    if (QFileInfo(path).isFile()) return checkedImageFile(path).isNull() ? QString() : path;
  return {};
}

QImage SignatureList::checkedImageFile(const QString& path) {
  const QFileInfo info(path);
  // A link is refused because it could lead out of the folder; the size is tested before anything
  // is read.
  if (path.isEmpty() || info.isSymLink() || !info.isFile() || info.size() > AccountPicture::kMaxBytes) return {};
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  // One byte more than allowed is asked for, so a file that grew after the size test shows up as
  // too large.
  const QByteArray bytes = file.read(AccountPicture::kMaxBytes + 1);
  // The format is compared before decoding, so only the listed kinds reach the decoder.
  if (bytes.size() > AccountPicture::kMaxBytes || !pictureFormats().contains(sniffedFormat(bytes))) return {};
  return AccountPicture::decode(bytes);
}

QByteArray SignatureList::checkedImageBytes(const QString& path, QString* mimeType) {
  const QFileInfo info(path);
  if (path.isEmpty() || info.isSymLink() || !info.isFile() || info.size() > AccountPicture::kMaxBytes) return {};
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  // The bytes checked are the bytes answered: the file is read once.
  QByteArray bytes = file.read(AccountPicture::kMaxBytes + 1);
  const QString format = sniffedFormat(bytes);
  if (bytes.size() > AccountPicture::kMaxBytes || !pictureFormats().contains(format) || AccountPicture::decode(bytes).isNull())
    return {};
  // Written only on success and only when asked for; after an empty answer the caller's string is
  // as it was.
  if (mimeType) *mimeType = mimeOfFormat(format);
  return bytes;
}

SignatureList::CheckedImage SignatureList::firstCheckedImage(const QStringList& places) {
  for (const QString& path : places) {
    CheckedImage image;
    image.bytes = checkedImageBytes(path, &image.mimeType);
    if (image.bytes.isEmpty()) continue;
    image.path = path;
    return image;
  }
  return {};
}

Error SignatureList::StoreImage(const QString& folder, const QString& name, const QByteArray& bytes, QString* stored) {
  if (bytes.size() > AccountPicture::kMaxBytes) return notAPicture();
  // The content is checked before the folder is made, so a refused picture leaves nothing on disk.
  QString format = sniffedFormat(bytes);
  if (!pictureFormats().contains(format) || AccountPicture::decode(bytes).isNull()) return notAPicture();
  if (folder.isEmpty() || !QDir().mkpath(folder)) return Error(kSkylarkErrorDomain, 2, L("Cannot store the picture."));
  // The extension follows the content: JPEG bytes offered as "photo.png" are stored as
  // "photo.jpg".
  const QString extension = format == QLatin1String("jpeg") ? QStringLiteral("jpg") : format;
  QString base = QFileInfo(SafePathComponent(name)).completeBaseName();
  while (base.startsWith(QLatin1Char('.'))) base.remove(0, 1);
  // The 8 leaves room for the dot and a number suffix, so with "jpg" the base gets at most
  // kMaxImageName minus 11 characters.
  base = base.left(kMaxImageName - extension.size() - 8);
  if (base.isEmpty()) base = QStringLiteral("image");
  QString chosen = base + QLatin1Char('.') + extension;
  // Tries logo.png, then logo_1.png, logo_2.png and so on. The link test is needed because
  // exists() is false for a link whose target is gone.
  for (int n = 1; QFileInfo::exists(SafeChildPath(folder, chosen)) || QFileInfo(SafeChildPath(folder, chosen)).isSymLink(); ++n)
    chosen = QStringLiteral("%1_%2.%3").arg(base).arg(n).arg(extension);
  const QString path = SafeChildPath(folder, chosen);
  if (path.isEmpty()) return notAPicture();
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    return Error(kSkylarkErrorDomain, 2, L("Cannot store the picture."));
  *stored = chosen;
  return {};
}

Error SignatureList::RemoveImageFolder(const QString& folder, const QString& root) {
  if (folder.isEmpty()) return {};
  const QFileInfo info(folder);
  // A folder that is already gone counts as removed. The link test keeps a dangling link from
  // being taken for nothing.
  if (!info.exists() && !info.isSymLink()) return {};
  // Checked before the deletion, which is recursive: root is the boundary nothing outside may be
  // removed from.
  if (root.isEmpty() || !PathLiesUnder(folder, root))
    return Error(kSkylarkErrorDomain, 3, QStringLiteral("Signature images outside their folder: %1").arg(folder));
  // A link goes, never what it points at; removeRecursively removes links inside as links.
  const bool removed = info.isSymLink() ? QFile::remove(folder) : QDir(folder).removeRecursively();
  if (!removed) {
    qWarning("[***ERROR***] RemoveSignature cannot remove sign.path %s", qPrintable(folder));
    return Error(kSkylarkErrorDomain, 4, QStringLiteral("Cannot remove %1").arg(folder));
  }
  return {};
}

// The caller decides which names are no longer used. Unusable names give an empty path and are
// skipped; a link is removed itself, and a directory of that name stays.
void SignatureList::PruneImages(const QString& folder, const QStringList& candidates) {
  for (const QString& name : candidates) {
    const QString path = usableName(name) ? SafeChildPath(folder, name) : QString();
    const QFileInfo info(path);
    if (!path.isEmpty() && (info.isSymLink() || info.isFile())) QFile::remove(path);
  }
}

}  // namespace skylark
