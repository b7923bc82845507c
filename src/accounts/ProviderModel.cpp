// Server settings: creation, the keyed archive and export forms, copying, equality, descriptions.
#include "accounts/ProviderModel.h"

#include <mutex>

#include "platform/foundation/ErrorReport.h"
#include "accounts/AccountPicture.h"
#include "accounts/AccountServices.h"
#include "accounts/RecordValues.h"
#include "platform/foundation/ArchiveRegistry.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/mail/ProviderDatabase.h"

namespace skylark {

namespace {

// The lowest bit wins when several are set: a connectionType of 6 answers 1 and 5 answers 0. A
// value with none of the three bits also answers 0, so the result is always 0, 1 or 2.
int tlsOf(int connectionType) {
  if (connectionType & 1) return 0;
  if (connectionType & 2) return 1;
  if (connectionType & 4) return 2;
  return 0;
}

using records::isNumber;

std::optional<QString> stringOf(const QVariant& v) {
  if (v.typeId() == QMetaType::QString) return v.toString();
  return std::nullopt;
}
// A fractional number is rounded by the conversion, so 2.6 becomes 3; text such as "993" gives
// nothing.
std::optional<qint64> intOf(const QVariant& v) {
  if (isNumber(v)) return v.toLongLong();
  return std::nullopt;
}
std::optional<bool> boolOf(const QVariant& v) {
  if (isNumber(v)) return v.toLongLong() != 0 || v.toDouble() != 0;
  return std::nullopt;
}

std::optional<QString> archiveString(ArchiveReader& c, const char* key) {
  const ArchiveValue v = c.decode(key);
  if (v.type() == ArchiveValue::Type::String) return v.toString();
  return std::nullopt;
}
std::optional<qint64> archiveInt(ArchiveReader& c, const char* key) {
  const ArchiveValue v = c.decode(key);
  if (v.isNumber()) return v.toInt64();
  return std::nullopt;
}
std::optional<bool> archiveBool(ArchiveReader& c, const char* key) {
  const ArchiveValue v = c.decode(key);
  if (v.isNumber()) return v.toBool();
  return std::nullopt;
}
// Bytes that do not decode count as absent, so a null image is never put into the field.
std::optional<QImage> archiveImage(ArchiveReader& c, const char* key) {
  const ArchiveValue v = c.decode(key);
  if (v.type() != ArchiveValue::Type::Data) return std::nullopt;
  QImage image = AccountPicture::decode(v.toData());
  if (image.isNull()) return std::nullopt;
  return image;
}

}  // namespace

// The strings start present but empty, which differs from absent: they are exported and can
// compare equal. The images, the token and its expiry are not listed here and so start absent.
ProviderModel::ProviderModel()
    : keyProvider_(kProviderUnknown), name_(QString()), userName_(QString()), domain_(QString()),
      descriptionName_(QString()), mail_(QString()), rServer_(QString()), rUser_(QString()),
      rAuthType_(QStringLiteral("NONE")), rPort_(0), rTls_(0), sServer_(QString()), sUser_(QString()), sPort_(0),
      sAuth_(false), sTls_(0), sAuthType_(QStringLiteral("PLAIN")), endPoint_(QString()), certificate_(true),
      useOAuth_(false) {
  // Any record can end up inside an archive that is read back later.
  registerArchiveClass();
}

// Each constructor call comes through here, from any thread; call_once lets one registration run
// and makes concurrent first callers wait until it is done.
void ProviderModel::registerArchiveClass() {
  static std::once_flag once;
  std::call_once(once, [] { ArchiveRegistry::shared().registerClass<ProviderModel>(kClassName); });
}

// Only the first service of each list is used, and a list that is empty leaves the defaults of its
// side, an empty host and port 0. Unless the identifier is "gmail" in any letter case, the key
// stays -1.
ProviderPtr ProviderModel::ProviderWithMCOMailProvider(const std::optional<MCOMailProvider>& entry) {
  if (!entry) return nullptr;
  auto p = init();
  p->setName(entry->identifier);
  if (entry->identifier.toLower() == QStringLiteral("gmail")) p->setKeyProvider(kProviderGmail);
  // POP services count only when the entry has no IMAP service at all; with both present, the
  // first IMAP service fills the incoming side.
  const QList<MCONetService>& incoming = !entry->imapServices.isEmpty() ? entry->imapServices : entry->popServices;
  if (!incoming.isEmpty()) {
    p->setRServer(incoming.first().hostname);
    p->setRPort(qint64(incoming.first().port));
    p->setRTls(tlsOf(incoming.first().connectionType));
  }
  if (!entry->smtpServices.isEmpty()) {
    p->setSServer(entry->smtpServices.first().hostname);
    p->setSPort(qint64(entry->smtpServices.first().port));
    p->setSTls(tlsOf(entry->smtpServices.first().connectionType));
  }
  return p;
}

// Starts from a new record, so each key that is missing or of the wrong kind leaves its default:
// an "rPort" of 993 is taken, while the text "993" leaves the port at 0.
ProviderPtr ProviderModel::ImportWithDictionary(const QVariantMap& d) {
  auto p = init();
  // A value of the wrong kind keeps the default, so the record stays valid.
#define TAKE(key, setter, conv)                                        \
  if (d.contains(QStringLiteral(key))) {                               \
    if (auto v = conv(d.value(QStringLiteral(key)))) p->setter(*v);    \
  }
  TAKE("key", setKeyProvider, intOf)
  TAKE("name", setName, stringOf)
  TAKE("userName", setUserName, stringOf)
  TAKE("domain", setDomain, stringOf)
  TAKE("descriptionName", setDescriptionName, stringOf)
  TAKE("endPoint", setEndPoint, stringOf)
  TAKE("mail", setMail, stringOf)
  TAKE("rServer", setRServer, stringOf)
  TAKE("rUser", setRUser, stringOf)
  TAKE("rAuthType", setRAuthType, stringOf)
  TAKE("rPort", setRPort, intOf)
  TAKE("rTls", setRTls, intOf)
  TAKE("sServer", setSServer, stringOf)
  TAKE("sUser", setSUser, stringOf)
  TAKE("sPort", setSPort, intOf)
  TAKE("sTls", setSTls, intOf)
  TAKE("sAuth", setSAuth, boolOf)
  TAKE("sAuthType", setSAuthType, stringOf)
  TAKE("useOAuth", setUseOAuth, boolOf)
#undef TAKE
  // Settings from outside this machine always check certificates and carry no sign-in token:
  // a file must not be able to switch verification off or plant a token.
  p->setCertificate(true);
  // A missing key yields an invalid variant, which fails the byte-array test and is skipped like
  // undecodable bytes. The second letter tells "img" from "icon".
  for (const char* key : {"img", "icon"}) {
    const QVariant v = d.value(QString::fromLatin1(key));
    if (v.typeId() != QMetaType::QByteArray) continue;
    QImage image = AccountPicture::decode(v.toByteArray());
    if (image.isNull()) continue;
    if (key[0] == 'i' && key[1] == 'm') p->setImg(image); else p->setIcon(image);
  }
  // Comes after the fields are taken, so that it overrides an imported rAuthType as well as the
  // default.
  if (p->keyProvider() == kProviderICloud) p->setRAuthType(QStringLiteral("NONE"));
  return p;
}

// Reads in two stages: first every archived field replaces the default, even with nothing, then
// the migrations and repairs below work on the result. A repair placed before its field is read
// would be overwritten.
std::shared_ptr<ProviderModel> ProviderModel::initWithCoder(ArchiveReader& c) {
  auto p = std::make_shared<ProviderModel>();
  // Absent keys make absent fields: the defaults of a new record do not survive reading.
  p->setKeyProvider(archiveInt(c, "key"));
  p->setName(archiveString(c, "name"));
  p->setUserName(archiveString(c, "userName"));
  p->setDomain(archiveString(c, "domain"));
  p->setDescriptionName(archiveString(c, "descriptionName"));
  p->setEndPoint(archiveString(c, "endPoint"));
  p->setMail(archiveString(c, "mail"));
  p->setRServer(archiveString(c, "rServer"));
  p->setRUser(archiveString(c, "rUser"));
  p->setRAuthType(archiveString(c, "rAuthType"));
  p->setRPort(archiveInt(c, "rPort"));
  p->setRTls(archiveInt(c, "rTls"));
  p->setSServer(archiveString(c, "sServer"));
  p->setSUser(archiveString(c, "sUser"));
  p->setSPort(archiveInt(c, "sPort"));
  p->setSTls(archiveInt(c, "sTls"));
  p->setSAuth(archiveBool(c, "sAuth"));
  p->setSAuthType(archiveString(c, "sAuthType"));
  p->setCertificate(archiveBool(c, "certificate"));
  p->setUseOAuth(archiveBool(c, "useOAuth"));
  p->setImg(archiveImage(c, "img"));
  p->setIcon(archiveImage(c, "icon"));
  p->setOAuthAccessToken(archiveString(c, "oAuthAccessToken"));
  {
    const ArchiveValue v = c.decode("oAuthExpirationDate");
    if (v.type() == ArchiveValue::Type::Date) p->setOAuthExpirationDate(v.toDateTime());
    else p->setOAuthExpirationDate(std::nullopt);
  }

  // Certificate checking is switched on once per address; a later choice of the user stays.
  UserDefaults& defaults = AccountServices::userDefaults();
  // The first read for an address turns checking on even if the archive says NO, and sets the
  // marker. Once it is set, an archived NO is kept. A record without an address uses the marker
  // for the empty address, shared by all such records.
  const QString marker = certificateMarkerKey(p->mail());
  if (!defaults.boolValue(marker)) {
    p->setCertificate(true);
    reportError(defaults.setValue(marker, true), QStringLiteral("marking the provider's certificate choice"));
  }
  // Replaces whatever host was archived, but only for key 2; Yahoo Japan, key 5, keeps its own.
  if (p->keyProvider() == kProviderYahoo) p->setRServer(kYahooImapHost);
  // Absent strings are repaired because ieEqualToProvider never treats them as equal. The server
  // and user strings get no such repair and can stay absent.
  if (!p->endPointValue()) p->setEndPoint(QString());
  if (!p->userNameValue()) p->setUserName(QString());
  // Only an absent description takes the user name; one archived as empty text is present and
  // stays empty.
  if (!p->descriptionNameValue()) p->setDescriptionName(p->userName());
  if (!p->rAuthTypeValue()) p->setRAuthType(QStringLiteral("NONE"));
  if (p->keyProvider() == kProviderICloud) p->setRAuthType(QStringLiteral("NONE"));
  if (!p->sAuthTypeValue()) p->setSAuthType(QStringLiteral("PLAIN"));
  return p;
}

// The stored keys in writing order, with the field each holds; both stored forms walk it.
template <class Visit>
void ProviderModel::visitStored(Visit&& visit) const {
  // The caller must hold mutex_. The visitor gets each field as an optional and must not call the
  // locking getters, since the mutex is not recursive. A key renamed here must also change in
  // initWithCoder and ImportWithDictionary, or its value is lost on reading. Images, token and
  // expiry are not in this walk.
  visit("key", keyProvider_);
  visit("name", name_);
  visit("userName", userName_);
  visit("domain", domain_);
  visit("descriptionName", descriptionName_);
  visit("endPoint", endPoint_);
  visit("mail", mail_);
  visit("rServer", rServer_);
  visit("rUser", rUser_);
  visit("rAuthType", rAuthType_);
  visit("rPort", rPort_);
  visit("rTls", rTls_);
  visit("sServer", sServer_);
  visit("sUser", sUser_);
  visit("sPort", sPort_);
  visit("sTls", sTls_);
  visit("sAuth", sAuth_);
  visit("sAuthType", sAuthType_);
  visit("certificate", certificate_);
  visit("useOAuth", useOAuth_);
}

// One lock spans the whole walk, so the archive never mixes values from before and after a
// concurrent change.
void ProviderModel::encodeWithCoder(ArchiveWriter& coder) const {
  std::lock_guard l(mutex_);
  visitStored([&](const char* key, const auto& v) {
    if (!v) return;
    using T = std::decay_t<decltype(*v)>;
    // The branch is chosen at compile time for each field's type, so booleans and integers get
    // their own encoders and the remaining fields, all strings, take the last one.
    if constexpr (std::is_same_v<T, bool>) coder.encodeBool(key, *v);
    else if constexpr (std::is_same_v<T, qint64>) coder.encodeInt64(key, *v);
    else coder.encode(key, *v);
  });
  if (img_ && !img_->isNull()) coder.encode("img", AccountPicture::encodePng(*img_));
  if (icon_ && !icon_->isNull()) coder.encode("icon", AccountPicture::encodePng(*icon_));
}

// The variants keep the types that ImportWithDictionary accepts, so values survive the round trip,
// except that certificate is exported but always imported as YES. An absent field is left out and
// takes its default on import: an absent rAuthType returns as "NONE".
QVariantMap ProviderModel::exportDictionary() const {
  std::lock_guard l(mutex_);
  QVariantMap d;
  visitStored([&](const char* key, const auto& v) {
    if (v) d.insert(QString::fromLatin1(key), QVariant::fromValue(*v));
  });
  return d;
}

// Copies the optionals themselves rather than the getters' answers, so an absent field stays
// absent in the copy.
ProviderPtr ProviderModel::CopyGo() const {
  auto p = init();
  {
    std::lock_guard l(mutex_);
#define COPY(T, f, F) p->f##_ = f##_;
    SKYLARK_PROVIDER_FIELDS(COPY)
#undef COPY
  }
  // The lock must be released by now: a password read builds its store account from mail() and the
  // user name, which lock mutex_ again. The cast is needed because such a read fills the cache. A
  // password that cannot be had leaves the copy's cache unknown, so the copy asks the store itself
  // later.
  auto self = const_cast<ProviderModel*>(this);
  if (auto r = self->rPswd()) p->setRPswd(*r);
  if (auto s = self->sPswd()) p->setSPswd(*s);
  return p;
}

// Matches exact keys, not the ranges that isPop() and its siblings use: 150 is POP to isPop() but
// "Generic" here, as is -1, the key of a new record.
QString ProviderModel::providerDescriptionType() const {
  switch (keyProvider()) {
    case 0: return QStringLiteral("Gmail");
    case 1: case 2: case 3: case 5: case 6: case 10: return QStringLiteral("IMAP");
    case 100: case 101: return QStringLiteral("POP3");
    case 200: return QStringLiteral("Exchange");
    case 300: return QStringLiteral("Local");
    default: return QStringLiteral("Generic");
  }
}

// The key, name, domain, address and images do not take part. Passwords do, so a comparison may
// read the secret store and raise its alert; two passwords that are both unavailable count as
// equal. Each getter locks only its own record for one read, so two records compared in opposite
// directions at once cannot deadlock.
bool ProviderModel::ieEqualToProvider(const ProviderModel& o) const {
  if (this == &o) return true;
  auto self = const_cast<ProviderModel*>(this);
  auto other = const_cast<ProviderModel*>(&o);
  if (self->rPswd() != other->rPswd()) return false;
  if (self->sPswd() != other->sPswd()) return false;
  // A string absent here never compares equal.
  auto same = [](const std::optional<QString>& a, const std::optional<QString>& b) { return a && b && *a == *b; };
  if (!same(userNameValue(), o.userNameValue()) || !same(descriptionNameValue(), o.descriptionNameValue()) ||
      !same(rServerValue(), o.rServerValue()) || !same(rUserValue(), o.rUserValue()) ||
      !same(rAuthTypeValue(), o.rAuthTypeValue()))
    return false;
  // Numbers and flags go through the plain getters, so here an absent port equals port 0, unlike
  // the strings above.
  if (rPort() != o.rPort() || rTls() != o.rTls()) return false;
  if (!same(sServerValue(), o.sServerValue()) || !same(sUserValue(), o.sUserValue())) return false;
  if (sPort() != o.sPort() || sTls() != o.sTls() || sAuth() != o.sAuth()) return false;
  if (!same(sAuthTypeValue(), o.sAuthTypeValue()) || !same(endPointValue(), o.endPointValue())) return false;
  return certificate() == o.certificate() && useOAuth() == o.useOAuth();
}

QString ProviderModel::rcvDescription() const {
  return QStringList{rServer(), QString::number(rPort()), QString::number(rTls()), rAuthType()}.join(QLatin1Char(','));
}
QString ProviderModel::sendDescription() const {
  return QStringList{sServer(), QString::number(sPort()), QString::number(sTls()), sAuthType(),
                     QString::number(sAuth() ? 1 : 0)}
      .join(QLatin1Char(','));
}
// A new record gives ",0,0,NONE | ,0,0,PLAIN,0": empty hosts keep their place, so the positions
// stay fixed.
QString ProviderModel::description() const { return rcvDescription() + QStringLiteral(" | ") + sendDescription(); }

// The address goes in unchanged, so another spelling or letter case has its own marker and
// switches checking on once more.
QString ProviderModel::certificateMarkerKey(const QString& mail) { return QStringLiteral("certificatex_%1").arg(mail); }

}  // namespace skylark
