// The account's stored record: the row of the account database and its infox archive, with the
// fix-ups of reading.
#include <QDateTime>

#include "accounts/AccountModel.h"
#include "accounts/AccountPicture.h"
#include "accounts/AccountServices.h"
#include "platform/foundation/KeyedArchive.h"

namespace skylark {

namespace {

// Builds an account from its database row and packs its settings back into the infox archive.
// AccountWithDictionarySwitch picks the kind from the typex column, readRow applies the columns,
// and ReadInfox lays the archive over the settings held so far; aliases and signatures are loaded
// last. Values that are absent or of the wrong type leave defaults standing, and read failures are
// reported through readError while the account is still returned. Data writes the keys ReadInfox
// reads, so a key changed in one must change in the other.
std::optional<qint64> rowInt(const QVariantMap& row, const char* key) {
  const QVariant v = row.value(QString::fromLatin1(key));
  if (!v.isValid() || v.isNull()) return std::nullopt;
  bool ok = false;
  const qint64 n = v.toLongLong(&ok);
  if (!ok) return std::nullopt;
  return n;
}

QByteArray rowData(const QVariantMap& row, const char* key) {
  const QVariant v = row.value(QString::fromLatin1(key));
  if (!v.isValid() || v.isNull() || v.typeId() != QMetaType::QByteArray) return {};
  return v.toByteArray();
}

// Reads typed fields out of an unarchived dictionary. Each reader writes to its out argument just
// when the key exists with a fitting type, so the value already there acts as the default. The
// dictionary is borrowed and must outlive the reader.
struct InfoxReader {
  const ArchiveDictionary& d;
  const ArchiveValue* find(const char* key) const { return d.find(ArchiveValue(QString::fromLatin1(key))); }
  void flag(const char* key, bool& out) const {
    if (const ArchiveValue* v = find(key); v && v->isNumber()) out = v->toBool();
  }
  template <class I>
  void integer(const char* key, I& out) const {
    if (const ArchiveValue* v = find(key); v && v->isNumber()) out = I(v->toInt64());
  }
  void real(const char* key, double& out) const {
    if (const ArchiveValue* v = find(key); v && v->isNumber()) out = v->toDouble();
  }
  void text(const char* key, QString& out) const {
    if (const ArchiveValue* v = find(key); v && v->type() == ArchiveValue::Type::String) out = v->toString();
  }
  void color(const char* key, QColor& out) const {
    if (const ArchiveValue* v = find(key)) {
      if (auto c = AccountPicture::colorFromArchive(*v)) out = *c;
    }
  }
  // Data that decode refuses leaves the earlier picture in place, so a damaged icon counts as a
  // missing one.
  void picture(const char* key, QImage& out) const {
    if (const ArchiveValue* v = find(key); v && v->type() == ArchiveValue::Type::Data) {
      QImage image = AccountPicture::decode(v->toData());
      if (!image.isNull()) out = image;
    }
  }
};

}  // namespace

AccountModelPtr AccountModel::AccountWithDictionarySwitch(const QVariantMap& row, Error* readError) {
  // The kind is fixed here, from the column alone and before the archive is opened; a missing or
  // non-numeric typex counts as 0. CustomInit runs after readRow, so it sees the settings as read.
  auto account = create(AccountKindForTypex(rowInt(row, "typex").value_or(0)));
  account->readRow(row, readError);
  account->CustomInit();
  return account;
}

void AccountModel::readRow(const QVariantMap& row, Error* readError) {
  // idx wins when a row carries both; with neither, the row id is left as it was.
  if (auto idx = rowInt(row, "idx")) setRowid(*idx);
  else if (auto rid = rowInt(row, "rowid")) setRowid(*rid);
  updateSettings([&](AccountSettings& s) {
    if (auto t = rowInt(row, "typex")) s.typex = *t;
    // Unlike typex, these two are assigned even when the column is missing, so a row without them
    // sets 1 and 50000 before clamp runs.
    s.accountVersion = rowInt(row, "accountVersion").value_or(1);
    s.dbBunch = rowInt(row, "dbBunch").value_or(50000);
    s.clamp();
  });
  // An account whose record cannot be read still answers to the address of its row.
  const auto ensureProvider = [&] {
    // A provider already present is kept, which is why this runs after ReadInfox: the archived
    // provider has precedence over the bare one made from the mail column.
    if (provider()) return;
    auto p = ProviderModel::init();
    const QVariant m = row.value(QStringLiteral("mail"));
    if (m.typeId() == QMetaType::QString) p->setMail(m.toString());
    setProvider(p);
  };
  // A row fetched without the infox column stops here, so its aliases and signatures are not
  // loaded. A column that is present but null or empty goes on and is not an error.
  if (!row.contains(QStringLiteral("infox"))) {
    ensureProvider();
    return;
  }
  const QByteArray infox = rowData(row, "infox");
  if (!infox.isEmpty()) {
    if (Error e = ReadInfox(infox)) {
      qWarning("[***ERROR***] Account record of row %lld cannot be read: %s", rowid(), qPrintable(e.description));
      if (readError) *readError = e;
    }
  }
  // Must come before the signature path is calculated from mail(), so that an account whose
  // archive failed has the row's address by then.
  ensureProvider();
  // The first failure is kept: if the infox already put an error in readError, a failing alias or
  // signature load does not replace it. The caller should therefore pass in an Error that is ok.
  // Loading continues after a failure, so bad aliases do not cost the signatures.
  if (Error e = aliases_->LoadAliases(rowData(row, "aliases")); e && readError && readError->ok()) *readError = e;
  signatures_->calculateSignaturePath(AccountServices::root(), mail());
  if (Error e = signatures_->LoadSignatures(rowData(row, "signatures")); e && readError && readError->ok()) *readError = e;
}

Error AccountModel::ReadInfox(const QByteArray& infox) {
  // The provider is an archived object of its own class, so the class has to be registered before
  // unarchive meets it.
  ProviderModel::registerArchiveClass();
  const Unarchived u = KeyedArchive::unarchive(infox);
  // This return and the next come before any setting is changed, so a failed read leaves the
  // account's settings and provider as they were.
  if (!u.ok()) return u.error;
  const ArchiveDictionary* dict = u.value.entries();
  if (!dict) return Error(kSkylarkErrorDomain, 1, QStringLiteral("The account record is not a dictionary"));
  // Borrows entries owned by u, which has to stay alive until the last field is read.
  const InfoxReader r{*dict};
  ProviderPtr provider;
  if (const ArchiveValue* v = r.find("provider")) provider = v->objectAs<ProviderModel>();
  // Work goes on in a copy that starts from the current settings, so a key the archive lacks keeps
  // its present value, and updateSettings later applies the result in one step.
  AccountSettings s = settings();
  r.text("notifySound", s.notifySound);
  r.picture("profileicon", s.profileIcon);
  r.flag("enabled", s.enabled);
  r.flag("copySent", s.copySent);
  r.flag("preserveFormatting", s.preserveFormatting);
  r.flag("useSignature", s.useSignature);
  r.flag("useSignatureQuickReply", s.useSignatureQuickReply);
  r.flag("useSignatureReply", s.useSignatureReply);
  r.flag("notify", s.notify);
  r.flag("autoMapping", s.autoMapping);
  r.integer("textOnly", s.textOnlyxyz);
  r.flag("rtlx", s.rtl);
  r.text("imapRootVar", s.imapRootVar);
  r.flag("imapRootTest", s.imapRootTest);
  r.flag("downloadBody", s.downloadBody);
  r.flag("downloadAttachments", s.downloadAttachments);
  r.flag("importGmail", s.importGmail);
  r.integer("colorTheme", s.colorTheme);
  r.color("colorCustomForCustomTheme", s.colorCustomForCustomTheme);
  // A stored "none" font is not written; reading then keeps the default.
  r.text("customFont", s.customFont);
  r.text("customFontPlain", s.customFontPlain);
  r.real("customSize", s.customSize);
  r.real("customSizePlain", s.customSizePlain);
  // Cleared first so that an archive without the key gives an empty text rather than the earlier
  // one. The literal is empty but not null, so Data still writes the key.
  s.autoCcBcc = QStringLiteral("");
  r.text("autoCcBcc", s.autoCcBcc);
  r.integer("autoCcBccSel", s.autoCcBccSel);
  // Has to follow the read of autoCcBccSel, since it overrides it: a stored selection of 0 with a
  // text of two blanks ends as 2.
  if (s.autoCcBcc.trimmed().isEmpty()) s.autoCcBccSel = 2;
  r.integer("order", s.order);
  // The icon is settled before the account colour because averageColor below may need it. With the
  // default PictureLibrary this is a plain square, so the colour derived from it is that square's
  // colour.
  if (s.profileIcon.isNull()) s.profileIcon = AccountServices::shared()->pictures->RandomIcon();
  r.integer("colorAccountChoose", s.colorAccountChoose);
  r.color("colorAccount", s.colorAccount);
  if (s.colorAccountChoose == 1 && !s.colorAccount.isValid()) s.colorAccount = AccountPicture::averageColor(s.profileIcon);
  r.text("pathDelimiter", s.pathDelimiter);
  r.flag("firstRound", s.firstRound);
  // Read in single precision, matching the float Data writes: 0.1 comes back as about
  // 0.1000000015, and saving that again yields the same float.
  if (const ArchiveValue* v = r.find("fetchTime"); v && v->isNumber()) s.fetchTime = double(v->toFloat());
  r.integer("fetchChoose", s.fetchChoose);
  r.integer("popDeleteTime", s.popDeleteTime);
  r.flag("customFolders", s.customFolders);
  r.color("customColorFontHtml", s.customColorFontHtml);
  r.integer("typex", s.typex);
  r.integer("replyMode", s.replyMode);
  r.flag("defaultReplier", s.defaultReplier);
  r.flag("useGmailThreadId", s.useGmailThreadId);
  r.text("synchExchangeFolderState", s.synchExchangeFolderState);
  r.integer("inboxRefreshTimeSpanx", s.inboxRefreshTimex);
  r.integer("foldersRefreshTimeSpanx", s.foldersRefreshTimex);
  r.flag("preferenceIdle", s.preferenceIdle);
  r.flag("partyUnified", s.partyUnified);
  r.flag("quickreplyDefault", s.quickreplyDefault);
  r.flag("exchangeUseFrom", s.exchangeUseFrom);
  r.flag("useExchangeFlags", s.useExchangeFlags);
  // Runs after the last integer is read, because archived numbers enter the struct without a range
  // check of their own.
  s.clamp();
  // The whole struct is replaced. accountVersion and dbBunch are taken from the live settings
  // because the archive does not hold them; they live in the row's columns.
  updateSettings([&](AccountSettings& t) {
    // The row's columns, read before, win over nothing in the archive.
    s.accountVersion = t.accountVersion;
    s.dbBunch = t.dbBunch;
    t = s;
  });
  // An archive with no provider, or with an object of another class there, leaves the current
  // provider alone.
  if (provider) setProvider(provider);
  return {};
}

// Takes one copy of the settings and one provider pointer, then builds the dictionary from those,
// so later changes to the settings do not reach a half-built record.
QByteArray AccountModel::Data() const {
  const AccountSettings s = settings();
  const ProviderPtr p = provider();
  ArchiveDictionary d;
  auto put = [&](const char* key, const ArchiveValue& v) { d.insert(ArchiveValue(QString::fromLatin1(key)), v); };
  put("customFolders", s.customFolders);
  put("copySent", s.copySent);
  put("downloadBody", s.downloadBody);
  put("downloadAttachments", s.downloadAttachments);
  put("importGmail", s.importGmail);
  put("notify", s.notify);
  put("firstRound", s.firstRound);
  put("useSignature", s.useSignature);
  put("useSignatureQuickReply", s.useSignatureQuickReply);
  put("useSignatureReply", s.useSignatureReply);
  put("fetchTime", float(s.fetchTime));
  put("fetchChoose", s.fetchChoose);
  put("popDeleteTime", s.popDeleteTime);
  put("replyMode", s.replyMode);
  put("typex", s.typex);
  put("defaultReplier", s.defaultReplier);
  put("useGmailThreadId", s.useGmailThreadId);
  put("inboxRefreshTimeSpanx", s.inboxRefreshTimex);
  put("foldersRefreshTimeSpanx", s.foldersRefreshTimex);
  put("exchangeUseFrom", s.exchangeUseFrom);
  put("preferenceIdle", s.preferenceIdle);
  put("partyUnified", s.partyUnified);
  put("quickreplyDefault", s.quickreplyDefault);
  put("preserveFormatting", s.preserveFormatting);
  put("useExchangeFlags", s.useExchangeFlags);
  // Null strings are left out, so reading keeps the default, whereas an empty but non-null string
  // is written and comes back as empty. The other text fields follow the same rule.
  if (!s.synchExchangeFolderState.isNull()) put("synchExchangeFolderState", s.synchExchangeFolderState);
  if (s.customColorFontHtml.isValid()) put("customColorFontHtml", AccountPicture::colorToArchive(s.customColorFontHtml));
  if (!s.notifySound.isNull()) put("notifySound", s.notifySound);
  if (p) put("provider", ArchiveValue(p));
  if (!s.profileIcon.isNull()) put("profileicon", AccountPicture::encodePng(s.profileIcon));
  if (!s.imapRootVar.isNull()) put("imapRootVar", s.imapRootVar);
  put("imapRootTest", s.imapRootTest);
  put("colorTheme", s.colorTheme);
  if (s.colorCustomForCustomTheme.isValid())
    put("colorCustomForCustomTheme", AccountPicture::colorToArchive(s.colorCustomForCustomTheme));
  if (!s.customFont.isNull()) put("customFont", s.customFont);
  if (!s.customFontPlain.isNull()) put("customFontPlain", s.customFontPlain);
  put("customSize", s.customSize);
  put("customSizePlain", s.customSizePlain);
  if (!s.autoCcBcc.isNull()) put("autoCcBcc", s.autoCcBcc);
  put("autoCcBccSel", qint64(s.autoCcBccSel));
  if (!s.pathDelimiter.isNull()) put("pathDelimiter", s.pathDelimiter);
  put("order", s.order);
  put("textOnly", s.textOnlyxyz);
  put("enabled", s.enabled);
  put("autoMapping", s.autoMapping);
  put("rtlx", s.rtl);
  put("colorAccountChoose", s.colorAccountChoose);
  // An invalid colour must be left out: the dictionary form cannot express one, and
  // importRgbDictionary would return a valid colour. ReadInfox would then no longer derive the
  // account colour from the icon when colorAccountChoose is 1.
  if (s.colorAccount.isValid()) put("colorAccount", AccountPicture::colorToArchive(s.colorAccount));
  return KeyedArchive::archive(ArchiveValue::dictionary(std::move(d)));
}

}  // namespace skylark
