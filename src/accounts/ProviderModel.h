// One set of mail-server settings: incoming (IMAP or POP) and outgoing (SMTP) servers, the Exchange
// endpoint, security and authentication choices, the OAuth state of a Google account and the
// provider key. Passwords live in the secret store, read lazily into a cache of three states.
#pragma once

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <optional>

#include "platform/foundation/ArchiveReader.h"
#include "platform/foundation/ArchiveValue.h"
#include "platform/foundation/ArchiveWriter.h"
#include "platform/foundation/Error.h"

namespace skylark {

struct MCOMailProvider;
class ProviderModel;
using ProviderPtr = std::shared_ptr<ProviderModel>;

// Provider keys and their kinds.
enum ProviderKey : qint64 {
  kProviderUnknown = -1,
  kProviderGmail = 0,
  kProviderICloud = 1,
  kProviderYahoo = 2,
  kProviderAol = 3,
  kProviderYahooJapan = 5,
  kProviderHotmail = 6,
  kProviderGenericImap = 10,
  kProviderPop = 100,
  kProviderHotmailPop = 101,
  kProviderExchange = 200,
  kProviderLocal = 300,
};

inline const QString kSecretService = QStringLiteral("Skylark");
// The Google sign-in keeps an account's authorisation under this name, "_" and the address.
inline const QString kOAuthItemPrefix = QStringLiteral("it.quill.skylark.google.mail");
// The incoming host that every stored Yahoo record is moved to.
inline const QString kYahooImapHost = QStringLiteral("imap.mail.yahoo.com");

class ProviderModel final : public Archivable {
 public:
  static inline const QString kClassName = QStringLiteral("ProviderModel");

  ProviderModel();  // the defaults: key -1, empty strings, "NONE"/"PLAIN", certificate YES
  static ProviderPtr init() { return std::make_shared<ProviderModel>(); }
  // From an entry of the mail framework's provider database; null for none.
  static ProviderPtr ProviderWithMCOMailProvider(const std::optional<MCOMailProvider>& entry);
  // From an export dictionary, over the defaults. Only values of the right kind are taken.
  static ProviderPtr ImportWithDictionary(const QVariantMap& dictionary);
  // From the keyed archive, with the migrations of reading (certificate marker once per address,
  // the Yahoo host, absent fields repaired).
  static std::shared_ptr<ProviderModel> initWithCoder(ArchiveReader& coder);
  static void registerArchiveClass();  // idempotent

  // A full copy (the password caches as their getters answer them); ntlmMode is not copied.
  ProviderPtr CopyGo() const;

  // ---- Stored forms ----
  QString archiveClassName() const override { return kClassName; }
  void encodeWithCoder(ArchiveWriter& coder) const override;
  // Keys present only for present fields; no images, passwords, token or expiry.
  QVariantMap exportDictionary() const;

  // ---- Fields (absent strings read as "", absent numbers as 0, absent flags as NO) ----
#define SKYLARK_PROVIDER_FIELDS(X)                                                                     \
  X(qint64, keyProvider, KeyProvider) X(QString, name, Name) X(QString, userName, UserName)            \
  X(QString, domain, Domain) X(QString, descriptionName, DescriptionName) X(QString, mail, Mail)       \
  X(QString, rServer, RServer) X(QString, rUser, RUser) X(QString, rAuthType, RAuthType)               \
  X(qint64, rPort, RPort) X(qint64, rTls, RTls) X(QString, sServer, SServer) X(QString, sUser, SUser)  \
  X(qint64, sPort, SPort) X(bool, sAuth, SAuth) X(qint64, sTls, STls) X(QString, sAuthType, SAuthType) \
  X(QString, endPoint, EndPoint) X(QImage, img, Img) X(QImage, icon, Icon) X(bool, certificate, Certificate) \
  X(QString, oAuthAccessToken, OAuthAccessToken) X(bool, useOAuth, UseOAuth)                           \
  X(QDateTime, oAuthExpirationDate, OAuthExpirationDate)
#define SKYLARK_PROVIDER_DECLARE(T, f, F)                                            \
  T f() const { std::lock_guard l(mutex_); return f##_.value_or(T{}); }              \
  std::optional<T> f##Value() const { std::lock_guard l(mutex_); return f##_; }      \
  void set##F(std::optional<T> v) { std::lock_guard l(mutex_); f##_ = std::move(v); }
  SKYLARK_PROVIDER_FIELDS(SKYLARK_PROVIDER_DECLARE)
#undef SKYLARK_PROVIDER_DECLARE
  bool ntlmMode() const { std::lock_guard l(mutex_); return ntlmMode_; }
  void setNtlmMode(bool v) { std::lock_guard l(mutex_); ntlmMode_ = v; }

  // ---- Kinds ----
  bool isGmail() const { return keyProvider() == kProviderGmail; }
  bool isImap() const { return keyProvider() <= 10; }
  bool isPop() const { const qint64 k = keyProvider(); return k >= 100 && k < 200; }
  bool isExchange() const { const qint64 k = keyProvider(); return k >= 200 && k < 300; }
  bool isLocalAccount() const { return keyProvider() >= 300; }
  bool hasoAuthToken() const { return useOAuth(); }
  QString providerDescriptionType() const;
  // The provider detected from the address: the known consumer domains by name, then any domain
  // whose MX hosts are Google's. Sends nothing but a DNS query; blocks on it.
  qint64 GetProviderType() const;

  // ---- Comparing and describing (no user name, password or token in any of them) ----
  bool ieEqualToProvider(const ProviderModel& other) const;
  QString description() const;
  QString rcvDescription() const;
  QString sendDescription() const;

  // ---- Passwords ----
  // The cached value, else one read of the secret store. Nothing while the store has no item,
  // and nothing after a failed read (which is tried again at the next call, never cached).
  std::optional<QString> rPswd();
  std::optional<QString> sPswd();
  void setRPswd(const QString& value);  // the cache only; SavePswd writes the store
  void setSPswd(const QString& value);
  // Writes both cached passwords where they differ from the stored ones. A password that is not
  // known (never read, or its read failed) is never written, and nothing is written over an item
  // the store cannot read. The first failure is the result.
  Error SavePswd();
  // Removes both items from the store.
  Error DeletePswd();
  // Moves the items of `oldMail` to the record's present address (an address change).
  Error RekeySecrets(const QString& oldMail);
  QString rSecretAccount() const;  // "r_<mail>_<rUser>"
  QString sSecretAccount() const;  // "s_<mail>_<sUser>"
  static QString secretAccount(bool incoming, const QString& mail, const QString& user);

  // The certificate marker of an address ("certificatex_<mail>").
  static QString certificateMarkerKey(const QString& mail);

 private:
  enum class CacheState { Unknown, Value, ReadFailed };
  struct PasswordCache {
    CacheState state = CacheState::Unknown;
    QString value;
    bool alerted = false;  // the read-failure alert was shown for this record
  };
  template <class Visit>
  void visitStored(Visit&& visit) const;
  std::optional<QString> loadPassword(bool incoming);
  Error savePassword(bool incoming);

  mutable std::mutex mutex_;
#define SKYLARK_PROVIDER_MEMBER(T, f, F) std::optional<T> f##_;
  SKYLARK_PROVIDER_FIELDS(SKYLARK_PROVIDER_MEMBER)
#undef SKYLARK_PROVIDER_MEMBER
  bool ntlmMode_ = false;

  mutable std::mutex pswdMutex_;  // held across a first read, so concurrent first reads make one
  PasswordCache rCache_, sCache_;
};

}  // namespace skylark
