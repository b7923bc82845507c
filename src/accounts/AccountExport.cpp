// Account settings as an export dictionary, and an account made again from one or from an
// exported settings file.
#include <QFile>

#include "accounts/AccountModel.h"
#include "accounts/AccountPicture.h"
#include "accounts/AccountServices.h"
#include "accounts/RecordValues.h"
#include "platform/foundation/PropertyList.h"

namespace skylark {

namespace {

// 16 MiB, or 16,777,216 bytes. AccountWithUrl compares the file's size with it before reading, so
// a larger file is refused without being loaded; a file of exactly this size still passes.
constexpr qint64 kMaxSettingsFile = 16ll * 1024 * 1024;
// Measured on the encoded PNG, not on the pixels, and exclusive: a picture of 1,048,576 bytes or
// more is left out of the export, and the rest of the account is exported without it.
constexpr qsizetype kMaxPictureExport = 1024 * 1024;

using records::isNumber;

// Reads single keys leniently: a missing key or a value of the wrong type leaves `out` as it was,
// so whatever the caller put there beforehand is the default. It holds a reference to the map,
// which must outlive the reader.
struct DictReader {
  const QVariantMap& d;
  template <class I>
  void integer(const char* key, I& out) const {
    const QVariant v = d.value(QString::fromLatin1(key));
    if (!isNumber(v)) return;
    // The range test is for doubles alone, since integers need no conversion that could overflow.
    // The bounds lie just inside the 64-bit limits of about 9.22e18: 1e19 keeps the default, and
    // so does NaN, which fails both comparisons.
    const double x = v.toDouble();
    // Values beyond 64 bits would wrap; they keep the default.
    if (v.typeId() == QMetaType::Double && !(x > -9.2e18 && x < 9.2e18)) return;
    out = I(v.toLongLong());
  }
  void flag(const char* key, bool& out) const {
    const QVariant v = d.value(QString::fromLatin1(key));
    // The second test catches fractions: 0.3 becomes 0 as an integer but still counts as true.
    if (isNumber(v)) out = v.toLongLong() != 0 || v.toDouble() != 0;
  }
  void text(const char* key, QString& out) const {
    const QVariant v = d.value(QString::fromLatin1(key));
    // Strings alone are taken. QVariant would turn a number into text, so without the type test a
    // stray 5 would be stored as "5".
    if (v.typeId() == QMetaType::QString) out = v.toString();
  }
  void real(const char* key, double& out) const {
    const QVariant v = d.value(QString::fromLatin1(key));
    if (isNumber(v)) out = v.toDouble();
  }
  void color(const char* key, QColor& out) const {
    if (auto c = AccountPicture::importRgbDictionary(d.value(QString::fromLatin1(key)))) out = *c;
  }
};

}  // namespace

// Builds the dictionary that populateAccountFromDictionary reads back, from one copy of the
// settings. The keys are the contract between the two methods: a key renamed here and not there is
// silently ignored on import, and the setting keeps its default.
QVariantMap AccountModel::exportAccountDictionary(bool full) const {
  const AccountSettings s = settings();
  QVariantMap d;
  // Written for information: populateAccountFromDictionary does not read it, so an imported
  // account does not take over the row id of the exported one.
  d.insert(QStringLiteral("idx"), rowid());
  d.insert(QStringLiteral("typex"), s.typex);
  d.insert(QStringLiteral("copySent"), s.copySent);
  d.insert(QStringLiteral("preserveFormatting"), s.preserveFormatting);
  d.insert(QStringLiteral("useExchangeFlags"), s.useExchangeFlags);
  d.insert(QStringLiteral("useSignature"), s.useSignature);
  d.insert(QStringLiteral("useSignatureQuickReply"), s.useSignatureQuickReply);
  d.insert(QStringLiteral("useSignatureReply"), s.useSignatureReply);
  d.insert(QStringLiteral("autoMapping"), s.autoMapping);
  // The key differs from the field's name, as it does for the two refresh times and `idle` below.
  // Files already exported depend on the key, so renaming the field must not change it.
  d.insert(QStringLiteral("textOnly"), s.textOnlyxyz);
  d.insert(QStringLiteral("rtl"), s.rtl);
  d.insert(QStringLiteral("notify"), s.notify);
  d.insert(QStringLiteral("downloadBody"), s.downloadBody);
  d.insert(QStringLiteral("downloadAttachments"), s.downloadAttachments);
  d.insert(QStringLiteral("importGmail"), s.importGmail);
  d.insert(QStringLiteral("defaultReplier"), s.defaultReplier);
  d.insert(QStringLiteral("autoCcBccSel"), qint64(s.autoCcBccSel));
  d.insert(QStringLiteral("order"), s.order);
  d.insert(QStringLiteral("colorAccountChoose"), s.colorAccountChoose);
  d.insert(QStringLiteral("fetchTime"), s.fetchTime);
  d.insert(QStringLiteral("fetchChoose"), s.fetchChoose);
  d.insert(QStringLiteral("replyMode"), s.replyMode);
  d.insert(QStringLiteral("inboxRefreshTime"), s.inboxRefreshTimex);
  d.insert(QStringLiteral("foldersRefreshTime"), s.foldersRefreshTimex);
  d.insert(QStringLiteral("idle"), s.preferenceIdle);
  d.insert(QStringLiteral("partyUnified"), s.partyUnified);
  d.insert(QStringLiteral("exchangeUseFrom"), s.exchangeUseFrom);
  d.insert(QStringLiteral("popDeleteTime"), s.popDeleteTime);
  d.insert(QStringLiteral("accountVersion"), s.accountVersion);
  // Kept in the export too: the two options that decide how replies start and how threads form.
  d.insert(QStringLiteral("quickreplyDefault"), s.quickreplyDefault);
  d.insert(QStringLiteral("useGmailThreadId"), s.useGmailThreadId);
  const ProviderPtr p = provider();
  // An account without a provider is exported without these two keys. On import the provider is
  // rebuilt from its own dictionary; the `mail` key beside it is not read there.
  if (p) {
    d.insert(QStringLiteral("mail"), p->mail());
    d.insert(QStringLiteral("provider"), p->exportDictionary());
  }
  // Unset colours, and further down null strings, are left out rather than stored as blanks, so
  // that on import the account keeps the value it already has.
  if (s.colorCustomForCustomTheme.isValid())
    d.insert(QStringLiteral("colorCustomForCustomTheme"), AccountPicture::exportRgbDictionary(s.colorCustomForCustomTheme));
  if (s.customColorFontHtml.isValid())
    d.insert(QStringLiteral("customColorFontHtml"), AccountPicture::exportRgbDictionary(s.customColorFontHtml));
  if (s.colorAccount.isValid()) d.insert(QStringLiteral("colorAccount"), AccountPicture::exportRgbDictionary(s.colorAccount));
  if (!s.notifySound.isNull()) d.insert(QStringLiteral("notifySound"), s.notifySound);
  if (!s.imapRootVar.isNull()) d.insert(QStringLiteral("imapRootVar"), s.imapRootVar);
  d.insert(QStringLiteral("colorTheme"), s.colorTheme);
  if (!s.customFont.isNull()) d.insert(QStringLiteral("customFont"), s.customFont);
  if (!s.customFontPlain.isNull()) d.insert(QStringLiteral("customFontPlain"), s.customFontPlain);
  d.insert(QStringLiteral("customSize"), s.customSize);
  d.insert(QStringLiteral("customSizePlain"), s.customSizePlain);
  if (!s.autoCcBcc.isNull()) d.insert(QStringLiteral("autoCcBcc"), s.autoCcBcc);
  if (!s.pathDelimiter.isNull()) d.insert(QStringLiteral("pathDelimiter"), s.pathDelimiter);
  // The further state of a full export. The import reads these keys whenever they are present and
  // has no switch of its own; after a plain export the account keeps its own values for them.
  if (full) {
    if (!s.synchExchangeFolderState.isNull()) d.insert(QStringLiteral("synchExchangeFolderState"), s.synchExchangeFolderState);
    d.insert(QStringLiteral("enabled"), s.enabled);
    d.insert(QStringLiteral("dbBunch"), s.dbBunch);
    d.insert(QStringLiteral("imapRootTest"), s.imapRootTest);
    d.insert(QStringLiteral("customFolders"), s.customFolders);
    d.insert(QStringLiteral("firstRound"), s.firstRound);
  }
  const QByteArray picture = AccountPicture::encodePng(s.profileIcon);
  if (!picture.isEmpty() && picture.size() < kMaxPictureExport) d.insert(QStringLiteral("profileIcon"), picture);
  QVariantList aliases;
  for (const AliasPtr& a : aliases_->GetArray()) aliases.append(a->exportDictionary(rowid()));
  d.insert(QStringLiteral("aliases"), aliases);
  QVariantList signatures;
  // Entries marked `none` are skipped, so the exported list can be shorter than the account's.
  for (const SignaturePtr& sig : signatures_->signatures())
    if (!sig->none) signatures.append(sig->exportDictionary(rowid(), false, signatures_->imageFolder(*sig)));
  d.insert(QStringLiteral("signatures"), signatures);
  return d;
}

// Applies a dictionary in a fixed order: settings, then provider, then signatures and aliases,
// which use mail(). The settings are gathered in a local copy that starts from the current ones,
// so absent keys change nothing, and are stored in one update at the end.
void AccountModel::populateAccountFromDictionary(const QVariantMap& d) {
  const DictReader r{d};
  AccountSettings s = settings();
  // Unlike the other settings, the type does not fall back to the account's current value: without
  // a usable `typex` it becomes 0, the same default AccountWithUrl uses when it picks the kind.
  s.typex = 0;
  r.integer("typex", s.typex);
  r.flag("enabled", s.enabled);
  r.integer("order", s.order);
  {
    const QVariant v = d.value(QStringLiteral("fetchTime"));
    // Rounded to single precision on the way: 2.5 stays 2.5, while 0.1 becomes about 0.100000001.
    if (isNumber(v)) s.fetchTime = double(float(v.toDouble()));
  }
  r.integer("fetchChoose", s.fetchChoose);
  r.integer("replyMode", s.replyMode);
  r.integer("inboxRefreshTime", s.inboxRefreshTimex);
  r.integer("foldersRefreshTime", s.foldersRefreshTimex);
  r.flag("idle", s.preferenceIdle);
  r.flag("partyUnified", s.partyUnified);
  r.flag("exchangeUseFrom", s.exchangeUseFrom);
  r.flag("customFolders", s.customFolders);
  r.flag("firstRound", s.firstRound);
  r.integer("popDeleteTime", s.popDeleteTime);
  r.flag("autoMapping", s.autoMapping);
  r.integer("accountVersion", s.accountVersion);
  r.integer("dbBunch", s.dbBunch);
  r.flag("notify", s.notify);
  r.flag("copySent", s.copySent);
  r.flag("preserveFormatting", s.preserveFormatting);
  r.flag("useExchangeFlags", s.useExchangeFlags);
  r.flag("useSignature", s.useSignature);
  r.flag("useSignatureQuickReply", s.useSignatureQuickReply);
  r.flag("useSignatureReply", s.useSignatureReply);
  r.integer("textOnly", s.textOnlyxyz);
  r.flag("rtl", s.rtl);
  r.flag("defaultReplier", s.defaultReplier);
  r.integer("colorAccountChoose", s.colorAccountChoose);
  r.flag("downloadBody", s.downloadBody);
  r.flag("downloadAttachments", s.downloadAttachments);
  r.flag("importGmail", s.importGmail);
  r.integer("autoCcBccSel", s.autoCcBccSel);
  r.flag("imapRootTest", s.imapRootTest);
  r.flag("quickreplyDefault", s.quickreplyDefault);
  r.flag("useGmailThreadId", s.useGmailThreadId);
  r.color("colorCustomForCustomTheme", s.colorCustomForCustomTheme);
  r.color("customColorFontHtml", s.customColorFontHtml);
  r.color("colorAccount", s.colorAccount);
  // The check that follows looks at the resulting value, so it also covers a name kept from the
  // account's own settings. "../a.wav" is replaced; "ping" stays.
  r.text("notifySound", s.notifySound);
  // A sound is a name from the sound list, never a path.
  if (s.notifySound.contains(QLatin1Char('/')) || s.notifySound.contains(QLatin1Char('\\')) || s.notifySound.startsWith(QLatin1Char('.')))
    s.notifySound = QStringLiteral("generalsettings");
  r.text("imapRootVar", s.imapRootVar);
  r.integer("colorTheme", s.colorTheme);
  r.text("customFont", s.customFont);
  r.text("customFontPlain", s.customFontPlain);
  r.real("customSize", s.customSize);
  r.real("customSizePlain", s.customSizePlain);
  r.text("autoCcBcc", s.autoCcBcc);
  r.text("pathDelimiter", s.pathDelimiter);
  r.text("synchExchangeFolderState", s.synchExchangeFolderState);
  const auto services = AccountServices::shared();
  const QVariant pictureValue = d.value(QStringLiteral("profileIcon"));
  if (pictureValue.typeId() == QMetaType::QByteArray && !pictureValue.toByteArray().isEmpty()) {
    const QImage image = AccountPicture::decode(pictureValue.toByteArray());
    // Bytes that do not decode give a random icon, whereas a missing picture leaves the current
    // icon in place until the null check below.
    s.profileIcon = image.isNull() ? services->pictures->RandomIcon() : image;
  }
  // Comes after the picture from the file, so the aggregate's own icon wins over it.
  if (isAll()) s.profileIcon = services->pictures->AllIcon();
  if (s.profileIcon.isNull()) s.profileIcon = services->pictures->RandomIcon();
  // Must follow the icon choices above, because the colour is computed from the final icon. A
  // valid colour from the file is kept.
  if (s.colorAccountChoose == 1 && !s.colorAccount.isValid()) s.colorAccount = AccountPicture::averageColor(s.profileIcon);
  if (s.autoCcBcc.isNull()) s.autoCcBcc = QStringLiteral("");
  // A list that is empty or just spaces forces this selection, whatever `autoCcBccSel` the file
  // held.
  if (s.autoCcBcc.trimmed().isEmpty()) s.autoCcBccSel = 2;
  // Runs after all the reads and fallbacks, so numbers from the file pass through it before they
  // are stored.
  s.clamp();
  updateSettings([&](AccountSettings& t) { t = s; });

  const QVariant providerValue = d.value(QStringLiteral("provider"));
  // Without a provider dictionary the account keeps the provider it has.
  if (providerValue.typeId() == QMetaType::QVariantMap) setProvider(ProviderModel::ImportWithDictionary(providerValue.toMap()));

  // Placed after setProvider so that mail() is asked with the imported provider in place, and
  // before the signatures are added.
  signatures_->calculateSignaturePath(services->dataRoot, mail());
  // A missing key gives an empty list. Entries that are not dictionaries, or that yield no
  // signature, are skipped one by one and do not fail the import.
  for (const QVariant& v : d.value(QStringLiteral("signatures")).toList()) {
    if (v.typeId() != QMetaType::QVariantMap) continue;
    if (SignaturePtr sig = SignatureModel::ImportWithDictionary(v.toMap())) signatures_->AddSignatureRam(sig);
  }
  // Aliases are attached in memory only; their passwords and the list are stored when the
  // account is registered.
  for (const QVariant& v : d.value(QStringLiteral("aliases")).toList()) {
    if (v.typeId() != QMetaType::QVariantMap) continue;
    if (AliasPtr a = AliasModel::ImportWithDictionary(v.toMap())) aliases_->AddModel(a, mail());
  }
}

// Reads a settings file into a new account. On failure it returns null and fills `error` if one
// was passed; on success `error` is left untouched. The account is not registered here, which is
// left to the caller.
AccountModelPtr AccountModel::AccountWithUrl(const QString& path, Error* error) {
  auto fail = [&](const QString& why) -> AccountModelPtr {
    // Each failure has the same code, 1, so callers can tell them apart by the text alone.
    if (error) *error = Error(kSkylarkErrorDomain, 1, why);
    return nullptr;
  };
  if (path.isEmpty()) return fail(QStringLiteral("No file"));
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return fail(QStringLiteral("The file cannot be read"));
  if (file.size() > kMaxSettingsFile) return fail(QStringLiteral("The file is too large"));
  const QByteArray bytes = file.readAll();
  Error parseError;
  const QVariant root = PropertyList::fromData(bytes, &parseError);
  // A file that parses but whose root is, say, a list is refused too. An empty dictionary is
  // accepted and gives an account with default settings.
  if (parseError || root.typeId() != QMetaType::QVariantMap) return fail(QStringLiteral("The file holds no account settings"));
  const QVariantMap d = root.toMap();
  qint64 t = 0;
  // The type is read ahead of the rest because create() needs the kind. If it is missing or not a
  // number, `t` stays 0.
  DictReader{d}.integer("typex", t);
  auto account = create(AccountKindForTypex(t));
  account->updateSettings([t](AccountSettings& s) {
    // Survives the call below, which starts from these settings and reads no sharing mode from the
    // file.
    s.sharingMode = 4;
    s.typex = t;
  });
  account->populateAccountFromDictionary(d);
  return account;
}

}  // namespace skylark
