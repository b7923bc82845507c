// Server settings: archive and export forms, their migrations, copies, equality, kinds, the
// password cache and provider detection.
#include "accounts/ProviderModel.h"

#include <gtest/gtest.h>

#include "AccountTestSupport.h"
#include "accounts/Dns.h"
#include "accounts/ProviderController.h"
#include "platform/mail/ProviderDatabase.h"
#include "platform/foundation/KeyedArchive.h"

namespace skylark {
namespace {

using accountstest::AccountEnv;
using accountstest::imapProvider;

// Checks how ProviderModel settings survive storage, copying and comparison, how their passwords
// reach the secret store, and how a mail address leads to a provider. This helper sends a record
// through KeyedArchive and back, registering the class first so that the archive can be turned
// into an object again; the tests set it against exportDictionary() and ImportWithDictionary(),
// which follow other rules. Most tests begin with an AccountEnv, whose defaults, secret store and
// alert count they read or make fail. The password tests work on two levels: env.secrets counts
// writes and can be told to fail, while env.file reaches the stored items directly.
ProviderPtr roundTrip(const std::shared_ptr<Archivable>& p) {
  ProviderModel::registerArchiveClass();
  const QByteArray bytes = KeyedArchive::archive(ArchiveValue(p));
  Error e;
  auto back = KeyedArchive::unarchiveObject<ProviderModel>(bytes, &e);
  EXPECT_TRUE(e.ok()) << e.description.toStdString();
  return back;
}

// A record as an earlier version wrote it, with the sign-in token in the archive.
class LegacyProvider : public Archivable {
 public:
  // Claims ProviderModel's class name, so the unarchiver builds a ProviderModel from these fields.
  QString archiveClassName() const override { return ProviderModel::kClassName; }
  // Writes just five fields, so reading it back also shows that a record with most fields absent
  // can be decoded.
  void encodeWithCoder(ArchiveWriter& c) const override {
    c.encodeInt64("key", 0);
    c.encode("mail", QStringLiteral("legacy@example.org"));
    c.encode("oAuthAccessToken", QStringLiteral("ya29.token"));
    c.encode("oAuthExpirationDate", QDateTime::fromSecsSinceEpoch(2000000000));
    c.encodeBool("useOAuth", true);
  }
};

TEST(ProviderModel, NewRecordIsGenericImapWithSafeDefaults) {
  AccountEnv env;
  auto p = ProviderModel::init();
  // -1 is no provider's key, yet such a record still counts as IMAP while its kind is named
  // "Generic".
  EXPECT_EQ(p->keyProvider(), -1);
  EXPECT_TRUE(p->isImap());
  EXPECT_EQ(p->providerDescriptionType(), QStringLiteral("Generic"));
  EXPECT_TRUE(p->certificate());
  // The two directions have different defaults: NONE for incoming, PLAIN for outgoing.
  EXPECT_EQ(p->rAuthType(), QStringLiteral("NONE"));
  EXPECT_EQ(p->sAuthType(), QStringLiteral("PLAIN"));
}

TEST(ProviderModel, KindNamesByKey) {
  // The name does not follow from the key's range: 6 and 10 are "IMAP" while 4 and 9 between them
  // are "Generic". Unlisted keys such as 50 and -5 also fall back to "Generic".
  const QList<std::pair<qint64, const char*>> table = {{0, "Gmail"},   {1, "IMAP"},     {6, "IMAP"},    {10, "IMAP"},
                                                       {4, "Generic"}, {9, "Generic"},  {-5, "Generic"}, {100, "POP3"},
                                                       {101, "POP3"},  {200, "Exchange"}, {300, "Local"}, {50, "Generic"}};
  for (const auto& [key, name] : table) {
    ProviderModel p;
    p.setKeyProvider(key);
    EXPECT_EQ(p.providerDescriptionType(), QString::fromLatin1(name)) << key;
  }
  ProviderModel p;
  p.setKeyProvider(50);
  // "Generic" is only a label here. Key 50 belongs to none of the four kinds, unlike the -1 of a
  // new record, which is IMAP.
  EXPECT_FALSE(p.isImap() || p.isPop() || p.isExchange() || p.isLocalAccount());
}

// Decoding and importing differ on purpose; each row changes one thing of a full record.
TEST(ProviderModel, DecodeVersusImport) {
  // `change` edits a full record before it is stored; `check` then gets the same record back by
  // both routes, decoded first and imported second.
  struct Case {
    const char* what;
    std::function<void(ProviderModel&)> change;
    std::function<void(const ProviderModel& decoded, const ProviderModel& imported)> check;
  };
  const QList<Case> cases = {
      {"no rPort", [](ProviderModel& p) { p.setRPort(std::nullopt); },
       [](const ProviderModel& d, const ProviderModel& i) {
         // The optional keeps "no port" apart from port 0, whereas rPort() turns both into 0. Code
         // that needs the difference must ask rPortValue().
         EXPECT_FALSE(d.rPortValue().has_value());
         EXPECT_EQ(d.rPort(), 0);
         EXPECT_EQ(i.rPort(), 0);
       }},
      {"no description", [](ProviderModel& p) { p.setDescriptionName(std::nullopt); },
       [](const ProviderModel& d, const ProviderModel& i) {
         // Decoding fills a missing description from the user name; the last row removes both and
         // gets an empty one. Importing fills in nothing.
         EXPECT_EQ(d.descriptionName(), QStringLiteral("User Name"));
         EXPECT_EQ(i.descriptionName(), QString());
       }},
      {"no auth names", [](ProviderModel& p) { p.setRAuthType(std::nullopt); p.setSAuthType(std::nullopt); },
       [](const ProviderModel& d, const ProviderModel& i) {
         EXPECT_EQ(d.rAuthType(), QStringLiteral("NONE"));
         EXPECT_EQ(d.sAuthType(), QStringLiteral("PLAIN"));
         EXPECT_EQ(i.rAuthType(), QStringLiteral("NONE"));
       }},
      {"key 1", [](ProviderModel& p) { p.setKeyProvider(1); p.setRAuthType(QStringLiteral("PLAIN")); },
       [](const ProviderModel& d, const ProviderModel& i) {
         // For key 1 the stored PLAIN is replaced by NONE on both routes, so this correction is
         // not tied to the archive form.
         EXPECT_EQ(d.rAuthType(), QStringLiteral("NONE"));
         EXPECT_EQ(i.rAuthType(), QStringLiteral("NONE"));
       }},
      {"key 2", [](ProviderModel& p) { p.setKeyProvider(2); p.setRServer(QStringLiteral("old.yahoo.example")); },
       [](const ProviderModel& d, const ProviderModel& i) {
         // Decoding moves a key 2 record to the current host, while importing keeps the server the
         // dictionary names.
         EXPECT_EQ(d.rServer(), kYahooImapHost);
         EXPECT_EQ(i.rServer(), QStringLiteral("old.yahoo.example"));
       }},
      {"certificate NO", [](ProviderModel& p) { p.setCertificate(false); },
       [](const ProviderModel& d, const ProviderModel& i) {
         EXPECT_TRUE(d.certificate());  // the first reading of an address switches checking on
         EXPECT_TRUE(i.certificate());  // an imported record always checks
       }},
      {"no endPoint, no userName", [](ProviderModel& p) { p.setEndPoint(std::nullopt); p.setUserName(std::nullopt); p.setDescriptionName(std::nullopt); },
       [](const ProviderModel& d, const ProviderModel&) {
         // The end point was removed before storing, so the value found here was supplied by
         // decoding.
         EXPECT_TRUE(d.endPointValue().has_value());
         EXPECT_EQ(d.userName(), QString());
         EXPECT_EQ(d.descriptionName(), QString());
       }},
  };
  for (const Case& c : cases) {
    // Adds the row's name to each failure, since all rows share the same check lines.
    SCOPED_TRACE(c.what);
    // A new environment for each row, because all rows use one address and the certificate
    // migration runs once per address. With a shared one, the first row would use up the marker
    // and "certificate NO" would decode as false.
    AccountEnv env;
    auto p = imapProvider(QStringLiteral("case@example.org"));
    // Set before the change, so that a row without a description really takes one away.
    p->setDescriptionName(QStringLiteral("Work"));
    c.change(*p);
    auto decoded = roundTrip(p);
    auto imported = ProviderModel::ImportWithDictionary(p->exportDictionary());
    // A null result ends the whole test here, before `check` dereferences it.
    ASSERT_TRUE(decoded && imported);
    c.check(*decoded, *imported);
  }
}

TEST(ProviderModel, CertificateMigrationRunsOncePerAddress) {
  AccountEnv env;
  auto p = imapProvider(QStringLiteral("cert@example.org"));
  p->setCertificate(false);
  // The stored false comes back as true, and the address is marked as migrated. The record p
  // itself keeps its false, as only the decoded object is changed.
  EXPECT_TRUE(roundTrip(p)->certificate());
  EXPECT_TRUE(env.defaults->boolValue(ProviderModel::certificateMarkerKey(QStringLiteral("cert@example.org"))));
  // The same false is archived again, but the marker is now set, so it is taken as it stands.
  EXPECT_FALSE(roundTrip(p)->certificate());  // the user's later choice stays
  auto other = imapProvider(QStringLiteral("other@example.org"));
  other->setCertificate(false);
  // The marker belongs to one address; a second account still gets its own first migration.
  EXPECT_TRUE(roundTrip(other)->certificate());
}

TEST(ProviderModel, TokenIsNeverWrittenAndNeverImported) {
  AccountEnv env;
  auto p = imapProvider(QStringLiteral("oauth@example.org"));
  p->setUseOAuth(true);
  p->setOAuthAccessToken(QStringLiteral("secret-token"));
  p->setOAuthExpirationDate(QDateTime::currentDateTimeUtc());
  const QVariantMap exported = p->exportDictionary();
  EXPECT_TRUE(exported.value(QStringLiteral("useOAuth")).toBool());
  EXPECT_FALSE(exported.contains(QStringLiteral("oAuthAccessToken")));
  EXPECT_FALSE(exported.contains(QStringLiteral("oAuthExpirationDate")));
  const QByteArray archived = KeyedArchive::archive(ArchiveValue(p));
  // Searches the whole archive rather than asking for one field, so the token's text may not turn
  // up under another name either.
  EXPECT_FALSE(archived.contains("secret-token"));

  // Starts from a valid export, so the three entries added below are all that sets it apart.
  QVariantMap planted = exported;
  planted.insert(QStringLiteral("oAuthAccessToken"), QStringLiteral("planted"));
  planted.insert(QStringLiteral("oAuthExpirationDate"), QDateTime::currentDateTimeUtc());
  planted.insert(QStringLiteral("certificate"), false);
  auto imported = ProviderModel::ImportWithDictionary(planted);
  EXPECT_FALSE(imported->oAuthAccessTokenValue().has_value());
  EXPECT_FALSE(imported->oAuthExpirationDateValue().has_value());
  EXPECT_TRUE(imported->certificate());
  // The choice of OAuth survives the import although the token does not; the two are handled
  // separately.
  EXPECT_TRUE(imported->useOAuth());

  // A record written by an earlier version keeps its token in memory after reading.
  auto legacy = roundTrip(std::make_shared<LegacyProvider>());
  // The archive route differs from the import: here a token found in the data is taken over.
  ASSERT_TRUE(legacy);
  EXPECT_EQ(legacy->oAuthAccessToken(), QStringLiteral("ya29.token"));
  EXPECT_TRUE(legacy->oAuthExpirationDateValue().has_value());
}

TEST(ProviderModel, ImportKeepsDefaultsForWronglyTypedValues) {
  AccountEnv env;
  // Each wrong value is one that a lenient conversion would accept: "993" would become a port, 12
  // a server name, and "yes" true, as QVariant reads most non-empty strings so. The defaults below
  // show that the type is checked, not converted. The valid mail shows that one bad entry does not
  // spoil the rest.
  const QVariantMap d{{QStringLiteral("key"), QStringLiteral("ten")},
                      {QStringLiteral("rPort"), QStringLiteral("993")},
                      {QStringLiteral("rServer"), 12},
                      {QStringLiteral("sAuth"), QStringLiteral("yes")},
                      {QStringLiteral("mail"), QStringLiteral("typed@example.org")}};
  auto p = ProviderModel::ImportWithDictionary(d);
  EXPECT_EQ(p->keyProvider(), -1);
  EXPECT_EQ(p->rPort(), 0);
  EXPECT_EQ(p->rServer(), QString());
  EXPECT_FALSE(p->sAuth());
  EXPECT_EQ(p->mail(), QStringLiteral("typed@example.org"));
}

TEST(ProviderModel, CopyCarriesPasswordsButNotNtlm) {
  AccountEnv env;
  auto p = imapProvider(QStringLiteral("copy@example.org"));
  // Put straight into the store, so the record has not seen either password before it is copied.
  ASSERT_TRUE(env.file->set(kSecretService, p->rSecretAccount(), QStringLiteral("in-pass")).ok());
  ASSERT_TRUE(env.file->set(kSecretService, p->sSecretAccount(), QStringLiteral("out-pass")).ok());
  p->setNtlmMode(true);
  auto c = p->CopyGo();
  // Removed after the copy was made. The copy can no longer find this password in the store, so it
  // must already hold it.
  EXPECT_TRUE(env.file->remove(kSecretService, p->rSecretAccount()).ok());
  EXPECT_EQ(c->rPswd(), QStringLiteral("in-pass"));
  EXPECT_EQ(c->sPswd(), QStringLiteral("out-pass"));
  EXPECT_FALSE(c->ntlmMode());
}

TEST(ProviderModel, EqualityIgnoresKeyNameDomainMailAndToken) {
  AccountEnv env;
  auto a = imapProvider(QStringLiteral("a@example.org"));
  auto b = imapProvider(QStringLiteral("b@example.org"));
  // The braces copy the shared pointers, not the records, so the passwords set here reach a and b
  // themselves.
  for (auto& p : {a, b}) {
    p->setRPswd(QStringLiteral("pw"));
    p->setSPswd(QStringLiteral("pw"));
  }
  // The mail addresses already differ. With these changes every property that equality should
  // overlook is different while the connection settings and passwords agree.
  b->setKeyProvider(3);
  b->setName(QStringLiteral("other"));
  b->setDomain(QStringLiteral("other"));
  b->setOAuthAccessToken(QStringLiteral("t"));
  EXPECT_TRUE(a->ieEqualToProvider(*b));
  // One differing port is enough to make the records unequal.
  b->setRPort(143);
  EXPECT_FALSE(a->ieEqualToProvider(*b));
  auto c = a->CopyGo();
  // The copy of a otherwise matches it, so the missing user name alone decides the result.
  c->setUserName(std::nullopt);
  EXPECT_FALSE(c->ieEqualToProvider(*a));  // an absent string never compares equal
}

TEST(ProviderModel, DescriptionsHoldNoUserOrPassword) {
  AccountEnv env;
  auto p = imapProvider(QStringLiteral("d@example.org"), QStringLiteral("secret-user"));
  p->setRPswd(QStringLiteral("hunter2"));
  p->setSAuth(true);
  // The exact text matters: any further field, the password included, would break the match.
  EXPECT_EQ(p->description(), QStringLiteral("imap.example.org,993,0,NONE | smtp.example.org,465,0,PLAIN,1"));
  EXPECT_FALSE(p->description().contains(QStringLiteral("secret-user")));
}

// ---- Passwords ----

TEST(ProviderPasswords, MissingItemIsAskedAgainAndFoundLater) {
  AccountEnv env;
  auto p = imapProvider(QStringLiteral("pw@example.org"));
  // A password that is not stored is an empty optional, not an empty string.
  EXPECT_FALSE(p->rPswd().has_value());
  // The account name is spelled out here, which pins its form: "r_" for incoming, then the
  // address, "_" and the user. Changing that form would leave stored passwords out of reach.
  ASSERT_TRUE(env.file->set(kSecretService, QStringLiteral("r_pw@example.org_user"), QStringLiteral("later")).ok());
  EXPECT_EQ(p->rPswd(), QStringLiteral("later"));
  // A missing item is an ordinary answer, not a failure, so the user is not alerted.
  EXPECT_EQ(env.alertCount(), 0);
}

TEST(ProviderPasswords, FailedReadIsNotCachedAlertsOnceAndIsNeverWrittenBack) {
  AccountEnv env;
  auto p = imapProvider(QStringLiteral("locked@example.org"));
  // Written through env.file, so it does not count in env.secrets->writes, which is still expected
  // to be 0 below.
  ASSERT_TRUE(env.file->set(kSecretService, p->rSecretAccount(), QStringLiteral("real")).ok());
  env.secrets->failReads = true;
  EXPECT_FALSE(p->rPswd().has_value());
  EXPECT_FALSE(p->rPswd().has_value());
  // Two failed reads, one alert: the user is not told again each time the password is asked for.
  EXPECT_EQ(env.alertCount(), 1);
  // Saving while the store cannot be read writes nothing over the real password.
  EXPECT_TRUE(p->SavePswd().ok());  // nothing known: nothing to write
  // Now there is something to save, so the same call that just succeeded has to report failure,
  // and still without a write.
  p->setSPswd(QStringLiteral("new"));
  EXPECT_FALSE(p->SavePswd().ok());
  EXPECT_EQ(env.secrets->writes, 0);
  env.secrets->failReads = false;
  EXPECT_EQ(p->rPswd(), QStringLiteral("real"));  // tried again, found
  // Reads the store directly, to show that the item itself was left alone and not merely
  // remembered by the record.
  EXPECT_EQ(env.file->get(kSecretService, p->rSecretAccount()).secret, QStringLiteral("real"));
}

TEST(ProviderPasswords, SaveWritesOnlyWhatChanged) {
  AccountEnv env;
  auto p = imapProvider(QStringLiteral("save@example.org"));
  p->setRPswd(QStringLiteral("one"));
  p->setSPswd(QString(QLatin1String("")));
  ASSERT_TRUE(p->SavePswd().ok());
  // One write for each direction.
  EXPECT_EQ(env.secrets->writes, 2);
  EXPECT_EQ(env.file->get(kSecretService, p->sSecretAccount()).secret, QString(QLatin1String("")));
  ASSERT_TRUE(p->SavePswd().ok());
  EXPECT_EQ(env.secrets->writes, 2);  // unchanged: the store is not touched
  // Only writes fail from here on, so the alert below comes from the save and not from a read.
  env.secrets->failWrites = true;
  p->setRPswd(QStringLiteral("two"));
  EXPECT_FALSE(p->SavePswd().ok());
  EXPECT_EQ(env.alertCount(), 1);
  // A failed save does not roll the record back, so "two" can be used now although the store does
  // not hold it.
  EXPECT_EQ(p->rPswd(), QStringLiteral("two"));  // the running program keeps the new value
}

TEST(ProviderPasswords, DeleteAndRekey) {
  AccountEnv env;
  auto p = imapProvider(QStringLiteral("old@example.org"));
  p->setRPswd(QStringLiteral("r"));
  p->setSPswd(QStringLiteral("s"));
  ASSERT_TRUE(p->SavePswd().ok());
  // The address is part of the account name, so from here on the record looks for its passwords
  // under new names while the items still lie under the old ones.
  p->setMail(QStringLiteral("new@example.org"));
  // The old address has to be passed in, because the record has already forgotten it. The
  // passwords are moved, not copied: the old item is gone and the new one holds "r".
  ASSERT_TRUE(p->RekeySecrets(QStringLiteral("old@example.org")).ok());
  EXPECT_FALSE(env.file->get(kSecretService, QStringLiteral("r_old@example.org_user")).found());
  EXPECT_EQ(env.file->get(kSecretService, QStringLiteral("r_new@example.org_user")).secret, QStringLiteral("r"));
  ASSERT_TRUE(p->DeletePswd().ok());
  // Looked up under the new address, so this also shows that deletion follows the rename.
  EXPECT_FALSE(env.file->get(kSecretService, QStringLiteral("s_new@example.org_user")).found());
}

// ---- Detection and the table ----

TEST(ProviderDetection, KnownDomainsWithoutNetwork) {
  AccountEnv env;
  // Keeps the result independent of the machine's network: an address can be recognised only by
  // its domain, and the rest end at 10.
  Dns::shared().setNameServer(QStringLiteral("127.0.0.1"), 9);  // nothing answers: no MX
  // The rows cover the edges of the matching: capitals and a trailing space are ignored,
  // yahoo.co.jp has its own key 5 apart from the 2 of yahoo.de, and myyahoo.com is not taken for
  // Yahoo. Text without exactly one "@" and a domain after it gives 10.
  const QList<std::pair<const char*, qint64>> table = {
      {"a@gmail.com", 0},          {"a@GoogleMail.com ", 0}, {"a@icloud.com", 1},     {"a@me.com", 1},
      {"a@mac.com", 1},            {"a@hotmail.fr", 6},      {"a@corp.outlook.com", 6}, {"a@olive.example", 6},
      {"a@yahoo.co.jp", 5},        {"a@yahoo.de", 2},        {"a@ymail.com", 2},      {"a@myyahoo.com", 10},
      {"a@aol.com", 3},            {"nobody", 10},           {"a@b@c", 10},           {"a@", 10},
  };
  for (const auto& [mail, key] : table) {
    ProviderModel p;
    p.setMail(QString::fromLatin1(mail));
    EXPECT_EQ(p.GetProviderType(), key) << mail;
  }
  // Dns::shared() outlives this test, so the dead name server must be taken out again or later
  // look-ups would go to it.
  Dns::shared().setNameServer(QString());
}

TEST(ProviderController, TableRowsAndCopies) {
  AccountEnv env;
  ProviderController& c = ProviderController::shared();
  EXPECT_EQ(ProviderController::Load().size(), 10);
  auto gmail = c.GetProviderModelForKey(0);
  ASSERT_TRUE(gmail);
  EXPECT_EQ(gmail->name(), QStringLiteral("Gmail"));
  // A key can have a kind name and still no row: 100 is called "POP3" and 200 "Exchange", but both
  // look-ups return null, so callers must check the result.
  EXPECT_FALSE(c.GetProviderModelForKey(100));
  EXPECT_FALSE(c.GetProviderModelForKey(200));
  EXPECT_FALSE(c.GetProviderModelForKey(-1));
  // The POP3 row is 101, with port 995.
  EXPECT_EQ(c.GetProviderModelForKey(101)->rPort(), 995);
  auto japan = c.GetProviderModelForKey(5);
  // Key 5 shares its display name with other Yahoo settings, so the key and not the name tells
  // them apart.
  EXPECT_EQ(japan->name(), QStringLiteral("Yahoo"));
  // A change made through one look-up is not seen by the next.
  gmail->setRUser(QStringLiteral("someone"));
  gmail->setRPswd(QStringLiteral("pw"));
  // The table row is unchanged because each look-up hands out an object of its own, which the next
  // line confirms by comparing pointers.
  EXPECT_EQ(c.GetProviderModelForKey(0)->rUser(), QString());
  EXPECT_NE(c.GetProviderModelForKey(0).get(), gmail.get());
  for (const ProviderPtr& row : c.content()) {
    EXPECT_TRUE(row->sAuth());
    EXPECT_TRUE(row->certificate());
  }
}

TEST(ProviderController, DatabaseLookups) {
  AccountEnv env;
  ProviderController& c = ProviderController::shared();
  auto p = c.providerForEmail(QStringLiteral("someone@gmail.com"));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->keyProvider(), 0);
  // Only checked for being filled in, as the host itself comes from the provider database.
  EXPECT_FALSE(p->rServer().isEmpty());
  // Nothing found is a null pointer, not a generic record. The .invalid ending is reserved, so no
  // real provider can ever match it.
  EXPECT_FALSE(c.providerForEmail(QStringLiteral("someone@unknown.invalid")));
  EXPECT_FALSE(c.providerForGenericMail(QStringLiteral("no-at-sign")));
}

TEST(ProviderModel, FromFrameworkEntry) {
  MCOMailProvider entry;
  entry.identifier = QStringLiteral("GMail");
  // There is no IMAP service yet, so the incoming side is taken from POP. The third number is
  // translated on the way: 4 here becomes an rTls of 2, and 2 on the SMTP line becomes an sTls of
  // 1.
  entry.popServices = {{QStringLiteral("pop.example"), 995, 4}};
  entry.smtpServices = {{QStringLiteral("smtp.example"), 587, 2}};
  auto p = ProviderModel::ProviderWithMCOMailProvider(entry);
  EXPECT_EQ(p->keyProvider(), 0);
  EXPECT_EQ(p->rServer(), QStringLiteral("pop.example"));
  EXPECT_EQ(p->rTls(), 2);
  EXPECT_EQ(p->sTls(), 1);
  // Once an IMAP service is present it is used instead of POP, since rTls would otherwise stay 2.
  // The combined value 3 gives 0, not the 1 that 2 gives by itself.
  entry.imapServices = {{QStringLiteral("imap.example"), 143, 1 | 2}};
  EXPECT_EQ(ProviderModel::ProviderWithMCOMailProvider(entry)->rTls(), 0);
  // No entry gives a null pointer, so a failed look-up can be passed straight in.
  EXPECT_FALSE(ProviderModel::ProviderWithMCOMailProvider(std::nullopt));
}

}  // namespace
}  // namespace skylark
