// Export dictionaries and settings files: fields back after a round trip, damaged and hostile
// files, and what an imported account may never carry.
#include <QFile>

#include <gtest/gtest.h>

#include "AccountTestSupport.h"
#include "accounts/AccountPicture.h"
#include "platform/foundation/PropertyList.h"

namespace skylark {
namespace {

using accountstest::AccountEnv;
using accountstest::newAccount;

// The bytes go out unchanged, so a case can hold a broken property list. The file closes when `f`
// leaves scope, before the caller opens the path.
QString writeFile(AccountEnv& env, const QString& name, const QByteArray& bytes) {
  const QString path = env.dir.filePath(name);
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(bytes);
  return path;
}

// A failed write is recorded but does not stop the test; the path is returned either way.
QString writePlist(AccountEnv& env, const QString& name, const QVariant& value, PropertyList::Format format = PropertyList::Format::Xml) {
  const QString path = env.dir.filePath(name);
  EXPECT_TRUE(PropertyList::writeFile(path, value, format).ok());
  return path;
}

TEST(AccountExport, RoundTripThroughAFile) {
  // Both formats must give the same fields back. Each pass has its own environment, so the second
  // starts without the first one's account or file.
  for (const auto format : {PropertyList::Format::Xml, PropertyList::Format::Binary}) {
    AccountEnv env;
    auto a = newAccount(QStringLiteral("exp@example.org"));
    a->updateSettings([](AccountSettings& s) {
      s.replyMode = 1; s.textOnlyxyz = 1; s.preferenceIdle = false; s.quickreplyDefault = true; s.useGmailThreadId = true;
      s.fetchTime = 1700000061.5; s.inboxRefreshTimex = 300; s.autoCcBcc = QStringLiteral("bcc@example.org"); s.autoCcBccSel = 1;
      // enabled, dbBunch and firstRound are set away from the values expected of the new object
      // below, so a short export that carried them would fail the test.
      s.colorAccount = QColor(10, 200, 30); s.enabled = false; s.dbBunch = 2000; s.firstRound = false;
      s.notifySound = QStringLiteral("ding");
    });
    auto alias = std::make_shared<AliasModel>();
    alias->mail = QStringLiteral("alias@example.org");
    alias->name = QStringLiteral("Alias");
    a->aliascontrollerx().AddModel(alias, a->mail());
    const QString path = writePlist(env, QStringLiteral("exp.sls"), a->exportAccountDictionary(false), format);
    Error e;
    auto b = AccountModel::AccountWithUrl(path, &e);
    ASSERT_TRUE(b) << e.description.toStdString();
    const AccountSettings s = b->settings();
    EXPECT_EQ(b->mail(), QStringLiteral("exp@example.org"));
    EXPECT_EQ(s.replyMode, 1);
    EXPECT_EQ(s.textOnlyxyz, 1);
    EXPECT_FALSE(s.preferenceIdle);
    EXPECT_TRUE(s.quickreplyDefault);
    EXPECT_TRUE(s.useGmailThreadId);
    // The time comes back with float precision. Near 1.7e9 neighbouring floats lie 128 apart, so
    // 1700000061.5 returns as 1700000000; comparing with the original double would fail.
    EXPECT_EQ(s.fetchTime, double(float(1700000061.5)));
    EXPECT_EQ(s.inboxRefreshTimex, 300);
    EXPECT_EQ(s.autoCcBccSel, 1u);
    EXPECT_EQ(s.colorAccount.rgb(), QColor(10, 200, 30).rgb());
    EXPECT_EQ(s.notifySound, QStringLiteral("ding"));
    EXPECT_EQ(s.sharingMode, 4u);
    // Written only in the full form: the new object's defaults.
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.dbBunch, 50000);
    EXPECT_TRUE(s.firstRound);
    // The size is asserted before first() is called, since first() on an empty list is not
    // allowed.
    ASSERT_EQ(b->aliascontrollerx().GetArray().size(), 1);
    EXPECT_EQ(b->aliascontrollerx().GetArray().first()->name, QStringLiteral("Alias"));
    EXPECT_EQ(env.secrets->writes, 0);  // reading a file stores nothing
  }
}

// An encoded picture above the limit is left out of the export altogether, not scaled down, while
// a small one survives the trip through the dictionary.
TEST(AccountExport, PictureSizeEdge) {
  AccountEnv env;
  auto a = newAccount(QStringLiteral("pic@example.org"));
  // Noise does not compress: a picture whose PNG passes 1 MiB.
  QImage big(700, 700, QImage::Format_ARGB32);
  // A fixed start value and unsigned arithmetic, which wraps modulo 2^32, give the same noise on
  // every run. The raw pixels take 700 × 700 × 4 = 1,960,000 bytes, well above 1,048,576, and
  // noise leaves the PNG little to save.
  quint32 x = 12345;
  for (int y = 0; y < big.height(); ++y)
    for (int i = 0; i < big.width(); ++i) big.setPixel(i, y, (x = x * 1664525u + 1013904223u));
  // Guards the premise: with a smaller PNG, the missing key checked below would say nothing about
  // the limit.
  ASSERT_GE(AccountPicture::encodePng(big).size(), 1024 * 1024);
  a->updateSettings([&](AccountSettings& s) { s.profileIcon = big; });
  EXPECT_FALSE(a->exportAccountDictionary(false).contains(QStringLiteral("profileIcon")));
  QImage small(16, 16, QImage::Format_ARGB32);
  small.fill(Qt::green);
  a->updateSettings([&](AccountSettings& s) { s.profileIcon = small; });
  const QVariantMap d = a->exportAccountDictionary(false);
  ASSERT_TRUE(d.contains(QStringLiteral("profileIcon")));
  auto b = AccountModel::create(AccountKind::Imap);
  b->populateAccountFromDictionary(d);
  // PNG is lossless and the fill is opaque, so the pixel can be compared exactly.
  EXPECT_EQ(b->settings().profileIcon.pixel(0, 0), small.pixel(0, 0));
}

TEST(AccountExport, AliasWithTheAccountsOwnAddressIsRefused) {
  AccountEnv env;
  // The provider's address and the first alias differ only in letter case, so the comparison has
  // to ignore case to refuse it. The third alias is refused for its form. One of three remains,
  // which also shows that a refused alias does not end the reading of the list.
  QVariantMap d{{QStringLiteral("provider"), accountstest::imapProvider(QStringLiteral("Me@Example.org"))->exportDictionary()},
                {QStringLiteral("aliases"), QVariantList{QVariantMap{{QStringLiteral("mail"), QStringLiteral("me@example.ORG")}},
                                                         QVariantMap{{QStringLiteral("mail"), QStringLiteral("other@example.org")}},
                                                         QVariantMap{{QStringLiteral("mail"), QStringLiteral("../bad@x")}}}}};
  auto a = AccountModel::create(AccountKind::Imap);
  a->populateAccountFromDictionary(d);
  ASSERT_EQ(a->aliascontrollerx().GetArray().size(), 1);
  EXPECT_EQ(a->aliascontrollerx().GetArray().first()->mail, QStringLiteral("other@example.org"));
}

TEST(AccountExport, HostileAndDamagedFiles) {
  AccountEnv env;
  QVariantMap full = newAccount(QStringLiteral("h@example.org"))->exportAccountDictionary(false);
  const QByteArray xml = PropertyList::toData(full, PropertyList::Format::Xml);
  struct Case {
    const char* what;
    QString path;
  };
  // The array is a well-formed property list whose root is not a dictionary. The junk needs its
  // length spelled out, 4 bytes, a space and 7 letters making 12, because it begins with a zero
  // byte, where a C string would end. A binary property list keeps its trailer at the end, so the
  // first 40 bytes alone lack it. The missing file is only named, never written.
  const QList<Case> none = {
      {"array", writePlist(env, QStringLiteral("a.sls"), QVariantList{1, 2})},
      {"binary junk", writeFile(env, QStringLiteral("b.sls"), QByteArray("\x00\x01\x02\xff garbage", 12))},
      {"truncated", writeFile(env, QStringLiteral("c.sls"), xml.left(xml.size() / 2))},
      {"truncated binary", writeFile(env, QStringLiteral("d.sls"), PropertyList::toData(full, PropertyList::Format::Binary).left(40))},
      {"missing", env.dir.filePath(QStringLiteral("missing.sls"))},
      {"empty", writeFile(env, QStringLiteral("e.sls"), QByteArray())},
  };
  // No account may come back, not even a half-filled one; the label tells which case failed.
  for (const Case& c : none) EXPECT_FALSE(AccountModel::AccountWithUrl(c.path)) << c.what;
}

// Each case spoils one or two entries of a good export. The account must still load, with a usable
// value in place of the bad one, so a single bad entry does not cost the user the whole file.
TEST(AccountExport, OutsideValuesAreClampedOrRefused) {
  struct Case {
    const char* what;
    QVariantMap change;
    std::function<void(const AccountModel&)> check;
  };
  // 9.3e18 lies above the largest signed 64-bit number, about 9.22e18, so it must be refused
  // before it is converted to an integer. The two intervals fall back to different values, 60 and
  // 600. Wrong types are not converted: the text "no" leaves notify on, and "pop" gives typex 0.
  // An unknown typex of 7 is kept as a number while the kind becomes Imap. A copy address of
  // blanks counts as none, so the selector 0 given with it becomes 2.
  const QList<Case> cases = {
      {"bunch 0", {{"dbBunch", 0}}, [](const AccountModel& a) { EXPECT_EQ(a.settings().dbBunch, 50000); }},
      {"bunch -1", {{"dbBunch", -1}}, [](const AccountModel& a) { EXPECT_EQ(a.settings().dbBunch, 50000); }},
      {"bunch 2^63", {{"dbBunch", 9.3e18}}, [](const AccountModel& a) { EXPECT_EQ(a.settings().dbBunch, 50000); }},
      {"delimiter empty", {{"pathDelimiter", ""}}, [](const AccountModel& a) { EXPECT_EQ(a.settings().pathDelimiter, QStringLiteral("/")); }},
      {"delimiter ::", {{"pathDelimiter", "::"}}, [](const AccountModel& a) { EXPECT_EQ(a.settings().pathDelimiter, QStringLiteral("/")); }},
      {"interval 0", {{"inboxRefreshTime", 0}, {"foldersRefreshTime", -3}},
       [](const AccountModel& a) { EXPECT_EQ(a.settings().inboxRefreshTimex, 60); EXPECT_EQ(a.settings().foldersRefreshTimex, 600); }},
      {"version 0", {{"accountVersion", 0}}, [](const AccountModel& a) { EXPECT_EQ(a.accountVersion(), 1); }},
      {"typed font", {{"customFont", 12}}, [](const AccountModel& a) { EXPECT_EQ(a.settings().customFont, QStringLiteral("Helvetica")); }},
      {"typed flag", {{"notify", "no"}}, [](const AccountModel& a) { EXPECT_TRUE(a.settings().notify); }},
      {"sound path", {{"notifySound", "../../x"}}, [](const AccountModel& a) { EXPECT_EQ(a.settings().notifySound, QStringLiteral("generalsettings")); }},
      {"typex 7", {{"typex", 7}}, [](const AccountModel& a) { EXPECT_EQ(a.kind(), AccountKind::Imap); EXPECT_EQ(a.typex(), 7); }},
      {"typex text", {{"typex", "pop"}}, [](const AccountModel& a) { EXPECT_EQ(a.typex(), 0); }},
      {"picture not data", {{"profileIcon", "abc"}}, [](const AccountModel& a) { EXPECT_FALSE(a.settings().profileIcon.isNull()); }},
      {"blank copy", {{"autoCcBcc", "   "}, {"autoCcBccSel", 0}}, [](const AccountModel& a) { EXPECT_EQ(a.settings().autoCcBccSel, 2u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case reuses the same address and file name, so each gets a fresh environment.
    AccountEnv env;
    QVariantMap d = newAccount(QStringLiteral("v@example.org"))->exportAccountDictionary(false);
    // insert replaces a key that is there and adds one that is not. The short export has no
    // dbBunch, so those cases add it, and the import must check keys that a short export does not
    // write.
    for (auto it = c.change.begin(); it != c.change.end(); ++it) d.insert(it.key(), it.value());
    auto a = AccountModel::AccountWithUrl(writePlist(env, QStringLiteral("v.sls"), d));
    ASSERT_TRUE(a);
    c.check(*a);
  }
}

TEST(AccountExport, ImportedServerSettingsCheckCertificatesAndCarryNoToken) {
  AccountEnv env;
  QVariantMap d = newAccount(QStringLiteral("cert@example.org"))->exportAccountDictionary(false);
  // toMap gives a copy, so the changed provider has to be put back into `d` before the file is
  // written.
  QVariantMap p = d.value(QStringLiteral("provider")).toMap();
  // A file may not switch certificate checks off: the imported provider must still have them on.
  // The token and its expiry date must not come through either.
  p.insert(QStringLiteral("certificate"), false);
  p.insert(QStringLiteral("oAuthAccessToken"), QStringLiteral("planted"));
  p.insert(QStringLiteral("oAuthExpirationDate"), QDateTime::currentDateTimeUtc());
  d.insert(QStringLiteral("provider"), p);
  auto a = AccountModel::AccountWithUrl(writePlist(env, QStringLiteral("t.sls"), d));
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->provider()->certificate());
  EXPECT_FALSE(a->provider()->oAuthAccessTokenValue());
  EXPECT_FALSE(a->provider()->oAuthExpirationDateValue());
}

TEST(AccountExport, HugePictureIsRefusedBeforeDecoding) {
  AccountEnv env;
  // A PNG header that claims 20000 x 20000 pixels.
  QImage tiny(1, 1, QImage::Format_ARGB32);
  tiny.fill(Qt::black);
  QByteArray png = AccountPicture::encodePng(tiny);
  // The loop below writes up to index 23, so the header has to be there in full.
  ASSERT_GT(png.size(), 24);
  const quint32 side = 20000;
  // In a PNG the width is at bytes 16 to 19 and the height at 20 to 23, high byte first, after the
  // 8-byte signature and the chunk's length and type. 20000 is 0x4E20, so each field becomes 00 00
  // 4E 20. At 4 bytes a pixel such a picture would need 1.6 GB once decoded.
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = char(side >> (24 - 8 * i));
    png[20 + i] = char(side >> (24 - 8 * i));
  }
  EXPECT_TRUE(AccountPicture::decode(png).isNull());
  QVariantMap d = newAccount(QStringLiteral("big@example.org"))->exportAccountDictionary(false);
  d.insert(QStringLiteral("profileIcon"), png);
  // The same bytes inside a settings file must not stop the account from loading.
  auto a = AccountModel::AccountWithUrl(writePlist(env, QStringLiteral("p.sls"), d));
  ASSERT_TRUE(a);
  EXPECT_LE(a->settings().profileIcon.width(), AccountPicture::kMaxSide);  // a library picture instead
}

TEST(AccountExport, SignatureFileNamesCannotLeaveTheirFolder) {
  AccountEnv env;
  QVariantMap d = newAccount(QStringLiteral("sig@example.org"))->exportAccountDictionary(false);
  d.insert(QStringLiteral("signatures"),
           QVariantList{QVariantMap{{QStringLiteral("guid"), QStringLiteral("g1")}, {QStringLiteral("html"), QStringLiteral("<b>x</b>")},
                                    {QStringLiteral("attachments"), QStringList{"../../.bashrc", "ok.png", ".hidden"}}}});
  auto a = AccountModel::AccountWithUrl(writePlist(env, QStringLiteral("s.sls"), d));
  ASSERT_TRUE(a);
  ASSERT_EQ(a->signatureControllerx().signatures().size(), 1);
  // The name that climbs out of the folder and the one starting with a dot are dropped; the
  // signature itself and its plain file name stay.
  EXPECT_EQ(a->signatureControllerx().signatures().first()->attachments, QStringList{"ok.png"});
  // Writing applies the rule again by itself, so a name that did not come through an import is
  // refused as well.
  EXPECT_FALSE(a->signatureControllerx().WriteAttachment(QStringLiteral("../../.bashrc"), "x").ok());
  EXPECT_TRUE(a->signatureControllerx().WriteAttachment(QStringLiteral("ok.png"), "x").ok());
  EXPECT_FALSE(QFile::exists(env.dir.filePath(QStringLiteral(".bashrc"))));
}

TEST(AccountExport, ExportSkipsNoneSignaturesAndHoldsNoPassword) {
  AccountEnv env;
  auto a = newAccount(QStringLiteral("x@example.org"));
  a->provider()->setRPswd(QStringLiteral("hunter2"));
  auto none = std::make_shared<SignatureModel>();
  // A signature marked `none` is held by the controller but has no place in the export, so the
  // list comes out empty.
  none->none = true;
  a->signatureControllerx().AddSignatureRam(none);
  const QVariantMap d = a->exportAccountDictionary(false);
  EXPECT_TRUE(d.value(QStringLiteral("signatures")).toList().isEmpty());
  EXPECT_TRUE(d.value(QStringLiteral("aliases")).toList().isEmpty());
  // The whole XML is searched, not one key, so the password would be found under any name, nested
  // dictionaries included.
  EXPECT_FALSE(PropertyList::toData(d, PropertyList::Format::Xml).contains("hunter2"));
  // The argument chooses the full form. dbBunch appears only there, which is why the round trip
  // above, made with the short form, ends with the new object's 50000.
  EXPECT_TRUE(a->exportAccountDictionary(true).contains(QStringLiteral("dbBunch")));
  EXPECT_FALSE(d.contains(QStringLiteral("dbBunch")));
}

}  // namespace
}  // namespace skylark
