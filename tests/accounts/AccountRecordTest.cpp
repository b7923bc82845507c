// The account's stored record: the infox archive with its 48 keys and fix-ups, rows that cannot
// be read, and values from outside brought back into range.
#include "accounts/AccountModel.h"

#include <gtest/gtest.h>

#include "AccountTestSupport.h"
#include "platform/foundation/KeyedArchive.h"

namespace skylark {
namespace {

using accountstest::AccountEnv;
using accountstest::newAccount;

// Builds the row that AccountWithDictionarySwitch() reads, so an account can be saved and loaded
// without a database. The idx is a fixed 4, a number the source account does not have, so a later
// rowid() of 4 can only have come from the row.
QVariantMap rowOf(const AccountModelPtr& a) {
  const AccountSettings s = a->settings();
  return {{QStringLiteral("idx"), 4},
          {QStringLiteral("mail"), a->mail()},
          {QStringLiteral("typex"), s.typex},
          {QStringLiteral("accountVersion"), s.accountVersion},
          {QStringLiteral("dbBunch"), s.dbBunch},
          {QStringLiteral("infox"), a->Data()},
          {QStringLiteral("aliases"), a->AliasesData()},
          {QStringLiteral("signatures"), a->SignaturesData()}};
}

// Archives a dictionary of just the given keys. All other keys are missing from it, so a test sees
// both how ReadInfox() takes the given value and what it puts in place of the absent ones.
QByteArray infoxWith(std::initializer_list<ArchiveDictionary::Entry> entries) {
  return KeyedArchive::archive(ArchiveValue::dictionary(ArchiveDictionary(entries)));
}

// The exact count fails as soon as Data() gains or loses a key, which makes a change of the stored
// format visible. A picture and a colour are set first, so the count is taken on a record where
// both have a value.
TEST(AccountRecord, InfoxHoldsTheFortyEightKeys) {
  AccountEnv env;
  auto a = newAccount(QStringLiteral("keys@example.org"));
  a->updateSettings([](AccountSettings& s) {
    s.profileIcon = QImage(8, 8, QImage::Format_ARGB32);
    s.profileIcon.fill(Qt::red);
    s.colorAccount = QColor(10, 20, 30);
  });
  const Unarchived u = KeyedArchive::unarchive(a->Data());
  ASSERT_TRUE(u.ok());
  ASSERT_TRUE(u.value.entries());
  EXPECT_EQ(u.value.entries()->size(), 48);
  // fetchTime is written in single precision, not as a double. The round trip and the fix-up test
  // below both depend on the rounding that follows from this.
  EXPECT_EQ(u.value.entries()->value(ArchiveValue("fetchTime")).type(), ArchiveValue::Type::Float);
}

// Saves one account into a row and loads a second one from it, then compares the settings field by
// field. A key that only one side knows, or that the two sides spell differently, brings back the
// default and fails here wherever the default differs from the value set. A new setting needs a
// line in both halves of this test.
TEST(AccountRecord, RoundTripKeepsEverySetting) {
  AccountEnv env;
  auto a = newAccount(QStringLiteral("trip@example.org"));
  a->updateSettings([](AccountSettings& s) {
    s.typex = 0; s.order = 5; s.enabled = false; s.notify = false; s.notifySound = QStringLiteral("ping");
    s.downloadBody = false; s.downloadAttachments = false; s.importGmail = false; s.autoMapping = false;
    s.copySent = true; s.firstRound = false; s.imapRootVar = QStringLiteral("INBOX."); s.imapRootTest = true;
    s.pathDelimiter = QStringLiteral("."); s.customFolders = true; s.textOnlyxyz = 1; s.replyMode = 2; s.rtl = true;
    s.preserveFormatting = false; s.useSignature = false; s.useSignatureReply = false; s.useSignatureQuickReply = true;
    s.quickreplyDefault = true; s.defaultReplier = true; s.customFont = QStringLiteral("Serif"); s.customSize = 15;
    s.customFontPlain = QStringLiteral("Mono"); s.customSizePlain = 11; s.customColorFontHtml = QColor(255, 0, 0);
    s.autoCcBcc = QStringLiteral("cc@example.org"); s.autoCcBccSel = 1; s.fetchChoose = 4; s.fetchTime = 1700000000;
    s.popDeleteTime = 7; s.inboxRefreshTimex = 120; s.foldersRefreshTimex = 900; s.preferenceIdle = false;
    s.partyUnified = false; s.useGmailThreadId = true; s.exchangeUseFrom = true; s.useExchangeFlags = false;
    s.synchExchangeFolderState = QStringLiteral("state"); s.colorAccountChoose = 2; s.colorAccount = QColor(0, 0, 255);
    s.colorTheme = 3; s.colorCustomForCustomTheme = QColor(0, 255, 0);
    s.profileIcon = QImage(4, 4, QImage::Format_ARGB32);
    s.profileIcon.fill(Qt::blue);
  });
  // Only the row passes from a to b. The copies x and y are taken once, so the checks below
  // compare two fixed snapshots.
  auto b = AccountModel::AccountWithDictionarySwitch(rowOf(a));
  const AccountSettings x = a->settings(), y = b->settings();
  EXPECT_EQ(b->rowid(), 4);
  EXPECT_EQ(b->mail(), QStringLiteral("trip@example.org"));
  EXPECT_EQ(y.order, 5); EXPECT_FALSE(y.enabled); EXPECT_FALSE(y.notify); EXPECT_EQ(y.notifySound, x.notifySound);
  EXPECT_FALSE(y.downloadBody); EXPECT_FALSE(y.downloadAttachments); EXPECT_FALSE(y.importGmail); EXPECT_FALSE(y.autoMapping);
  EXPECT_TRUE(y.copySent); EXPECT_FALSE(y.firstRound); EXPECT_EQ(y.imapRootVar, x.imapRootVar); EXPECT_TRUE(y.imapRootTest);
  EXPECT_EQ(y.pathDelimiter, QStringLiteral(".")); EXPECT_TRUE(y.customFolders); EXPECT_EQ(y.textOnlyxyz, 1);
  EXPECT_EQ(y.replyMode, 2); EXPECT_TRUE(y.rtl); EXPECT_FALSE(y.preserveFormatting); EXPECT_FALSE(y.useSignature);
  EXPECT_FALSE(y.useSignatureReply); EXPECT_TRUE(y.useSignatureQuickReply); EXPECT_TRUE(y.quickreplyDefault);
  EXPECT_TRUE(y.defaultReplier); EXPECT_EQ(y.customFont, x.customFont); EXPECT_EQ(y.customSize, 15);
  EXPECT_EQ(y.customFontPlain, x.customFontPlain); EXPECT_EQ(y.customSizePlain, 11);
  // Colours are compared by rgb(), which gives eight bits for each of red, green and blue and
  // leaves alpha out. Comparing the QColor objects would also compare how each one stores its
  // colour.
  EXPECT_EQ(y.customColorFontHtml.rgb(), x.customColorFontHtml.rgb()); EXPECT_EQ(y.autoCcBcc, x.autoCcBcc);
  // The expected value goes through float because the archive does. Between 2^30 and 2^31
  // neighbouring floats are 128 apart, and 1700000000 is 128 times 13281250, so this time comes
  // back without any rounding.
  EXPECT_EQ(y.autoCcBccSel, 1u); EXPECT_EQ(y.fetchChoose, 4); EXPECT_EQ(y.fetchTime, double(float(1700000000)));
  EXPECT_EQ(y.popDeleteTime, 7); EXPECT_EQ(y.inboxRefreshTimex, 120); EXPECT_EQ(y.foldersRefreshTimex, 900);
  EXPECT_FALSE(y.preferenceIdle); EXPECT_FALSE(y.partyUnified); EXPECT_TRUE(y.useGmailThreadId); EXPECT_TRUE(y.exchangeUseFrom);
  EXPECT_FALSE(y.useExchangeFlags); EXPECT_EQ(y.synchExchangeFolderState, x.synchExchangeFolderState);
  EXPECT_EQ(y.colorAccountChoose, 2); EXPECT_EQ(y.colorAccount.rgb(), x.colorAccount.rgb()); EXPECT_EQ(y.colorTheme, 3);
  EXPECT_EQ(y.colorCustomForCustomTheme.rgb(), x.colorCustomForCustomTheme.rgb());
  // The picture was filled with one colour, so one pixel stands for all of them. pixel() gives the
  // same kind of value whatever format the loaded image has.
  EXPECT_EQ(y.profileIcon.pixel(0, 0), x.profileIcon.pixel(0, 0));
  // The row has no column of its own for the provider, yet the loaded account knows the incoming
  // server that imapProvider() had set.
  EXPECT_EQ(b->provider()->rServer(), QStringLiteral("imap.example.org"));
}

// Each block gives a new account an archive with only one or two keys, so what is checked is the
// value ReadInfox() supplies or corrects, not one left behind by an earlier block.
TEST(AccountRecord, ReadingFixUps) {
  AccountEnv env;
  // Blank automatic copy: no copy field.
  auto blank = AccountModel::create(AccountKind::Imap);
  // Spaces and a line break alone count as no address, so the stored selection 0 does not survive
  // and 2 is read instead.
  ASSERT_TRUE(blank->ReadInfox(infoxWith({{"autoCcBcc", "   \n"}, {"autoCcBccSel", 0}})).ok());
  EXPECT_EQ(blank->settings().autoCcBccSel, 2u);
  // No automatic copy at all: "" and no copy field.
  auto none = AccountModel::create(AccountKind::Imap);
  // Here the address key is missing altogether, and the stored selection 1 is replaced by 2 in the
  // same way.
  ASSERT_TRUE(none->ReadInfox(infoxWith({{"autoCcBccSel", 1}})).ok());
  EXPECT_EQ(none->settings().autoCcBcc, QString(QLatin1String("")));
  EXPECT_EQ(none->settings().autoCcBccSel, 2u);
  // No picture: a library one, and with choice 1 its average colour.
  EXPECT_FALSE(none->settings().profileIcon.isNull());
  // The archive held nothing but autoCcBccSel, so picture and colour were both filled in while
  // reading. An account loaded without any archive gets no picture, as
  // NoInfoxGivesDefaultsWithoutPicture shows.
  EXPECT_TRUE(none->settings().colorAccount.isValid());
  // Choice 2 without a colour keeps none.
  auto chosen = AccountModel::create(AccountKind::Imap);
  // The choice alone is stored. Reading must not compute a colour here as it does for choice 1,
  // because an invalid colour is how the account remembers that none was picked; color() has its
  // own answer for that case.
  ASSERT_TRUE(chosen->ReadInfox(infoxWith({{"colorAccountChoose", 2}})).ok());
  EXPECT_FALSE(chosen->settings().colorAccount.isValid());
  // fetchTime at single precision: a multiple of 128 seconds for present-day dates.
  auto when = AccountModel::create(AccountKind::Imap);
  // The nearest floats are 1700000000 and 1700000128. The first is 61 away and the second 67, so
  // the value becomes 1700000000, which divides by 128 without remainder.
  ASSERT_TRUE(when->ReadInfox(infoxWith({{"fetchTime", float(1700000061.0)}})).ok());
  EXPECT_EQ(std::fmod(when->settings().fetchTime, 128.0), 0.0);
  // No plain font written: the default comes back.
  auto font = AccountModel::create(AccountKind::Imap);
  // Only customFont is in the archive. The plain font does not follow it to Serif but takes its
  // own default.
  ASSERT_TRUE(font->ReadInfox(infoxWith({{"customFont", "Serif"}})).ok());
  EXPECT_EQ(font->settings().customFontPlain, QStringLiteral("Helvetica"));
}

// Feeds ReadInfox() one bad or borderline value at a time. A value out of range and a value of the
// wrong type end the same way: the field takes its default and the read still succeeds.
TEST(AccountRecord, OutsideValuesAreClamped) {
  struct Case {
    const char* what;
    ArchiveDictionary::Entry entry;
    // Each case looks at a different field, so the check is a function. A failure inside it is
    // reported at the line of the lambda, and the trace in the loop adds the name of the case.
    std::function<void(const AccountSettings&)> check;
  };
  // Only a delimiter of exactly one character is kept, so "." stays while "::" becomes "/". An
  // inbox interval of 0 turns into 60 and a folder interval of -5 into 600. The number 12 as a
  // font name gives Helvetica, the text "no" leaves notify on, and a size that is not a number
  // becomes 13. The archive keys of the two intervals are spelled differently from the fields they
  // fill.
  const QList<Case> cases = {
      {"delimiter empty", {"pathDelimiter", ""}, [](const AccountSettings& s) { EXPECT_EQ(s.pathDelimiter, QStringLiteral("/")); }},
      {"delimiter two", {"pathDelimiter", "::"}, [](const AccountSettings& s) { EXPECT_EQ(s.pathDelimiter, QStringLiteral("/")); }},
      {"delimiter dot", {"pathDelimiter", "."}, [](const AccountSettings& s) { EXPECT_EQ(s.pathDelimiter, QStringLiteral(".")); }},
      {"inbox 0", {"inboxRefreshTimeSpanx", 0}, [](const AccountSettings& s) { EXPECT_EQ(s.inboxRefreshTimex, 60); }},
      {"folders -5", {"foldersRefreshTimeSpanx", -5}, [](const AccountSettings& s) { EXPECT_EQ(s.foldersRefreshTimex, 600); }},
      {"typed font", {"customFont", 12}, [](const AccountSettings& s) { EXPECT_EQ(s.customFont, QStringLiteral("Helvetica")); }},
      {"typed flag", {"notify", "no"}, [](const AccountSettings& s) { EXPECT_TRUE(s.notify); }},
      {"typed delimiter", {"pathDelimiter", 3}, [](const AccountSettings& s) { EXPECT_EQ(s.pathDelimiter, QStringLiteral("/")); }},
      {"size nan", {"customSize", std::nan("")}, [](const AccountSettings& s) { EXPECT_EQ(s.customSize, 13); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case gets its own services and account. The environment is declared before the
    // account, so it is destroyed after it.
    AccountEnv env;
    auto a = AccountModel::create(AccountKind::Imap);
    // ok() is part of the rule: a value that had to be corrected is not a read error. Errors are
    // for data that cannot be read at all, as in BadRows.
    ASSERT_TRUE(a->ReadInfox(infoxWith({c.entry})).ok());
    c.check(a->settings());
  }
}

// dbBunch and accountVersion come from columns of the row, not from the archive, so they need
// limits of their own. A dbBunch of 999 becomes 50000 while 1000 is kept, which fixes the lower
// limit. At the top 1000000 is kept and 2^62 is not; the limit between them is left open. A
// version of -3 becomes 1.
TEST(AccountRecord, RowColumnsAreClampedToo) {
  // The 1 is widened to 64 bits before the shift, since shifting a 32-bit int by 62 places is
  // undefined.
  const QList<std::pair<QVariant, qint64>> bunches = {{0, 50000}, {-1, 50000}, {qint64(1) << 62, 50000},
                                                      {999, 50000}, {1000, 1000}, {1000000, 1000000}};
  for (const auto& [bunch, expected] : bunches) {
    AccountEnv env;
    auto a = AccountModel::AccountWithDictionarySwitch({{QStringLiteral("idx"), 1}, {QStringLiteral("mail"), QStringLiteral("b@example.org")},
                                                        {QStringLiteral("dbBunch"), bunch}, {QStringLiteral("accountVersion"), -3}});
    EXPECT_EQ(a->settings().dbBunch, expected) << bunch.toLongLong();
    EXPECT_EQ(a->accountVersion(), 1);
  }
}

// Rows of the account database that cannot be read as they should still make an account.
TEST(AccountRecord, BadRows) {
  // readError is kept apart from the result because a row with an unreadable part must give both:
  // a usable account and an error for the caller.
  struct Case {
    const char* what;
    QVariantMap row;
    AccountKind kind;
    bool readError;
  };
  // A QVariant holding nullptr is a column that is present with the value NULL. That differs from
  // a column left out of the map, and both have to work.
  const QVariant null = QVariant::fromValue(nullptr);
  // An archive that holds an array is well formed but has no keys, so it counts as unreadable just
  // like garbage bytes. An unknown typex of 7 or -1 is no error and gives an IMAP account, while 1
  // gives a POP one. Damaged aliases are reported even when infox itself is NULL.
  const QList<Case> cases = {
      {"infox not an archive", {{"idx", 1}, {"mail", "a@example.org"}, {"infox", QByteArray("garbage bytes")}}, AccountKind::Imap, true},
      {"infox an array", {{"idx", 1}, {"mail", "a@example.org"}, {"infox", KeyedArchive::archive(ArchiveValue::array({1, 2}))}}, AccountKind::Imap, true},
      {"NULL columns", {{"idx", 1}, {"mail", "a@example.org"}, {"infox", null}, {"typex", null}, {"aliases", null}, {"signatures", null}, {"dbBunch", null}}, AccountKind::Imap, false},
      {"typex 7", {{"idx", 1}, {"mail", "a@example.org"}, {"typex", 7}}, AccountKind::Imap, false},
      {"typex -1", {{"idx", 1}, {"mail", "a@example.org"}, {"typex", -1}}, AccountKind::Imap, false},
      {"typex 1", {{"idx", 1}, {"mail", "a@example.org"}, {"typex", 1}}, AccountKind::Pop, false},
      {"aliases damaged", {{"idx", 1}, {"mail", "a@example.org"}, {"infox", null}, {"aliases", QByteArray("bplist00xx")}}, AccountKind::Imap, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AccountEnv env;
    Error e;
    auto a = AccountModel::AccountWithDictionarySwitch(c.row, &e);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->kind(), c.kind);
    EXPECT_EQ(!e.ok(), c.readError);
    EXPECT_EQ(a->mail(), QStringLiteral("a@example.org"));
    EXPECT_EQ(a->settings().dbBunch, 50000);
    // Even after a failed read the account must have its queues, so callers can use it like one
    // that was read without error.
    EXPECT_TRUE(a->hasQueues());
  }
}

// The two sources disagree on purpose. kind() is Pop, as for the row with typex 1 in BadRows,
// while typex() returns the 0 from the archive, so the two may differ in one account and neither
// can be worked out from the other.
TEST(AccountRecord, ArchiveTypexWinsOverRowTypex) {
  AccountEnv env;
  auto a = AccountModel::AccountWithDictionarySwitch(
      {{QStringLiteral("idx"), 1}, {QStringLiteral("mail"), QStringLiteral("p@example.org")}, {QStringLiteral("typex"), 1},
       {QStringLiteral("infox"), infoxWith({{"typex", 0}})}});
  EXPECT_EQ(a->kind(), AccountKind::Pop);
  EXPECT_EQ(a->typex(), 0);
}

// The infox column is missing here, so the fix-ups that go with reading an archive do not run and
// no picture is chosen. The account still has an empty alias list and a path.
TEST(AccountRecord, NoInfoxGivesDefaultsWithoutPicture) {
  AccountEnv env;
  auto a = AccountModel::AccountWithDictionarySwitch({{QStringLiteral("idx"), 2}, {QStringLiteral("mail"), QStringLiteral("n@example.org")}});
  EXPECT_TRUE(a->settings().profileIcon.isNull());
  EXPECT_TRUE(a->aliascontrollerx().GetArray().isEmpty());
  EXPECT_FALSE(a->accountPath().isEmpty());
}

// Neither archive has a fetchTime. With fetchChoose 0 the time becomes one year before now, and
// with 100 it stays 0.
TEST(AccountRecord, FetchTimeOfOldRecordsBecomesOneYear) {
  AccountEnv env;
  auto a = AccountModel::AccountWithDictionarySwitch(
      {{QStringLiteral("idx"), 1}, {QStringLiteral("mail"), QStringLiteral("f@example.org")}, {QStringLiteral("infox"), infoxWith({{"fetchChoose", 0}})}});
  const double yearAgo = double(QDateTime::currentDateTimeUtc().addYears(-1).toSecsSinceEpoch());
  // Five seconds allow for the clock moving on between loading and this check. They are far less
  // than the 128-second step of single precision, so the computed time has to be kept as a double.
  EXPECT_NEAR(a->settings().fetchTime, yearAgo, 5);
  auto b = AccountModel::AccountWithDictionarySwitch(
      {{QStringLiteral("idx"), 1}, {QStringLiteral("mail"), QStringLiteral("g@example.org")}, {QStringLiteral("infox"), infoxWith({{"fetchChoose", 100}})}});
  EXPECT_EQ(b->settings().fetchTime, 0);
}

// Equality ignores case in the whole address, while domain() returns the spelling as it was typed.
// An address with two at signs has no domain.
TEST(AccountIdentity, NamesEqualityAndCopies) {
  AccountEnv env;
  auto a = newAccount(QStringLiteral("Case@Example.org"));
  auto b = newAccount(QStringLiteral("case@example.ORG"));
  EXPECT_TRUE(a->isEqualToAccount(*b));
  EXPECT_EQ(newAccount(QStringLiteral("a@b@c"))->domain(), QString());
  EXPECT_EQ(a->domain(), QStringLiteral("Example.org"));
  // The copy is of kind Base whatever the source was, but it equals the source and shares the same
  // provider object. A change made to the provider through the copy is therefore also seen by the
  // original.
  auto c = a->copy();
  EXPECT_EQ(c->kind(), AccountKind::Base);
  EXPECT_TRUE(c->isEqualToAccount(*a));
  EXPECT_EQ(c->provider().get(), a->provider().get());
  env.prefs->showAccountName = true;
  a->provider()->setDescriptionName(QString(QLatin1String("")));
  EXPECT_EQ(a->userName(), a->mail());
  a->provider()->setDescriptionName(QStringLiteral("Work"));
  EXPECT_EQ(a->userName(), QStringLiteral("Work"));
}

// The address becomes part of the account's folder name, so it must be a single harmless path
// component: no slash or backslash, no control character, no leading dot or dash and no excessive
// length. It also needs exactly one at sign with text on both sides.
TEST(AccountIdentity, AddressesThatCannotNameAnAccount) {
  // The entry with the zero byte passes its length of 5 to fromUtf8(). Without the length the text
  // would end at the zero byte and be just "a", which is refused for want of an at sign and would
  // test nothing new.
  const QList<std::pair<QString, bool>> table = {
      {QStringLiteral("user@example.org"), true}, {QStringLiteral("../x@y"), false}, {QStringLiteral("a/b@c"), false},
      {QStringLiteral("x@y/../z"), false},        {QString(), false},                 {QStringLiteral("noatsign"), false},
      {QStringLiteral("a@b@c"), false},           {QStringLiteral("a\\b@c"), false},  {QString::fromUtf8("a\0b@c", 5), false},
      {QStringLiteral("a\nb@c"), false},          {QStringLiteral(".hidden@c"), false}, {QStringLiteral("-rf@c"), false},
      {QString(300, QLatin1Char('a')) + QStringLiteral("@c"), false}, {QStringLiteral("@c"), false}, {QStringLiteral("a@"), false},
  };
  for (const auto& [mail, ok] : table) EXPECT_EQ(AccountModel::isValidAddress(mail), ok) << mail.toStdString();
}

}  // namespace
}  // namespace skylark
