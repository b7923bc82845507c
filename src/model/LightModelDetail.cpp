// A message's detail accessors: each answers from the attached detail when there is one, else
// from the account's cached store loads; plus the detail's own management and the view states.
#include "core/HtmlText.h"
#include "core/Localized.h"
#include "model/AddressModel.h"
#include "model/AttachmentModel.h"
#include "model/ColumnValues.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "platform/foundation/KeyedArchive.h"

namespace skylark {

namespace {

// Unset and empty both come back as a default T, so a caller cannot tell them apart. The result is
// a copy because callers pass a member of a temporary FullDetail, which is gone once their return
// statement ends.
template <class T>
T nonEmptyOr(const std::optional<T>& v) {
  return (v && !v->isEmpty()) ? *v : T();
}

// The raw source for reading: UTF-8 where the bytes are UTF-8, each byte of an invalid run as
// Latin-1, so an 8-bit message shows whole (its bytes stay as they are in rfcData).
std::optional<QString> utf8(const QByteArray& bytes) {
  QString out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
  const qsizetype n = bytes.size();
  for (qsizetype i = 0; i < n;) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      out += QChar(c);
      ++i;
      continue;
    }
    // The lead byte gives the length, the first payload bits and the smallest code point that
    // length may carry. C3 A9 starts with len 2 and cp 3, and the loop below makes it (3 << 6) |
    // 0x29 = 0xE9. A stray continuation byte matches no case and keeps len 0.
    int len = 0;
    char32_t cp = 0, min = 0;
    if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F, min = 0x80;
    else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F, min = 0x800;
    else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07, min = 0x10000;
    // The length test comes before the loop so that p[i + k] stays inside the buffer when a
    // sequence is cut off at the end.
    bool ok = len > 0 && i + len <= n;
    for (int k = 1; ok && k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // Refuses overlong forms (C0 80 gives 0, below the minimum 0x80), values beyond the Unicode
    // range and encoded surrogates.
    ok = ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    // Only one byte is consumed on failure, so the next one is tried afresh as a lead byte: E2 82
    // 41 becomes U+00E2, U+0082 and then a plain "A".
    if (!ok) {
      out += QChar(c);
      ++i;
      continue;
    }
    // QString holds UTF-16, so a code point above the 16-bit range needs two units: U+1F600 is
    // stored as D83D DE00.
    if (cp >= 0x10000) {
      out += QChar(QChar::highSurrogate(cp));
      out += QChar(QChar::lowSurrogate(cp));
    } else {
      out += QChar(char16_t(cp));
    }
    i += len;
  }
  return out;
}

}  // namespace

namespace {
// The innermost guard alive on this thread, or null. Being thread_local, it leaves loads on other
// threads unaffected.
thread_local LightModel::DetailsFromMemory* fromMemory = nullptr;
}  // namespace

// Guards nest by remembering the one before them, so they must be destroyed on the same thread in
// reverse order of creation, as scoped locals are.
LightModel::DetailsFromMemory::DetailsFromMemory() : previous_(fromMemory) { fromMemory = this; }
LightModel::DetailsFromMemory::~DetailsFromMemory() { fromMemory = previous_; }
bool LightModel::DetailsFromMemory::inForce() { return fromMemory != nullptr; }
// Marks the innermost guard alone, and does nothing when no guard is in force.
void LightModel::DetailsFromMemory::noteMissed() {
  if (fromMemory) fromMemory->missed_ = true;
}

// With a guard in force only the account's Loaded call is made, and an empty answer is recorded in
// missed_. The owner of the guard can then tell "nothing there" from "not loaded yet", which the
// returned nullopt does not show.
std::optional<PartialDetail> LightModel::ExtendPartialMessage() {
  const AccountPtr account = acc();
  if (!account) return std::nullopt;
  if (!fromMemory) return account->ExtendPartialMessageForRowid(*this);
  auto loaded = account->LoadedPartialMessageForRowid(*this);
  if (!loaded) fromMemory->missed_ = true;
  return loaded;
}

// No account and a miss under a guard both give an empty FullDetail, so callers can read its
// fields without a check. Under a guard, missed_ is the only sign that the values are absent for
// want of a load.
FullDetail LightModel::ExtendMessageFull() {
  const AccountPtr account = acc();
  if (!account) return FullDetail();
  if (!fromMemory) return account->ExtendFullMessageForRowid(*this);
  auto loaded = account->LoadedFullMessageForRowid(*this);
  if (!loaded) fromMemory->missed_ = true;
  return loaded ? std::move(*loaded) : FullDetail();
}

// A record whose excerptLoaded() is 0 is answered with nullopt before the account is asked for
// bodies.
std::optional<BodyDetail> LightModel::ExtendMessageBody() {
  const AccountPtr account = acc();
  if (!account || excerptLoaded() == 0) return std::nullopt;
  return account->ExtendBodiesForRowid(*this);
}

std::optional<QList<AttachmentPtr>> LightModel::ExtendMessageAttachments() {
  const AccountPtr account = acc();
  if (!account) return std::nullopt;
  if (!fromMemory) return account->ExtendAttachmentsMessageForRowid(*this);
  auto loaded = account->LoadedAttachmentsMessageForRowid(*this);
  if (!loaded) fromMemory->missed_ = true;
  return loaded;
}

// The address and reference lists share this pattern. hasRealExtended() may first complete the
// attached detail, and once it returns true the detail's answer is final: an unset list becomes an
// empty one and the store is not consulted.
QList<AddressPtr> LightModel::to() {
  if (hasRealExtended()) return _realExt()->to.get().value_or(QList<AddressPtr>());
  return nonEmptyOr(ExtendMessageFull().tox);
}
QList<AddressPtr> LightModel::cc() {
  if (hasRealExtended()) return _realExt()->cc.get().value_or(QList<AddressPtr>());
  return nonEmptyOr(ExtendMessageFull().ccx);
}
QList<AddressPtr> LightModel::bcc() {
  if (hasRealExtended()) return _realExt()->bcc.get().value_or(QList<AddressPtr>());
  return nonEmptyOr(ExtendMessageFull().bccx);
}
QList<AddressPtr> LightModel::replyTo() {
  if (hasRealExtended()) return _realExt()->replyTo.get().value_or(QList<AddressPtr>());
  return nonEmptyOr(ExtendMessageFull().replyTox);
}
QStringList LightModel::inReplyTo() {
  if (hasRealExtended()) return _realExt()->inReplyTo.get().value_or(QStringList());
  return nonEmptyOr(ExtendMessageFull().inReplyTox);
}
QStringList LightModel::reference() {
  if (hasRealExtended()) return _realExt()->reference.get().value_or(QStringList());
  return nonEmptyOr(ExtendMessageFull().referencex);
}

// The store keeps the sender as archived bytes, so the class is registered before they are
// unarchived. An attached detail without an address gives null, with no fall back to the store.
AddressPtr LightModel::addr() {
  if (hasRealExtended()) return _realExt()->addr.get();
  const auto partial = ExtendPartialMessage();
  if (!partial || !partial->senderAddr) return nullptr;
  AddressModel::registerArchiving();
  return KeyedArchive::unarchiveObject<AddressModel>(*partial->senderAddr);
}

// Without a detail, nullopt means that a partial record was found and has no subject. When no
// partial record is found the result is an empty string instead.
std::optional<QString> LightModel::subject() {
  if (hasRealExtended()) return _realExt()->subjectExt();
  const auto partial = ExtendPartialMessage();
  if (!partial) return QString();
  return partial->subject;
}

// Display form: a missing or empty subject becomes the localized placeholder, so code that needs
// the real value must use subject().
QString LightModel::subjectString() {
  if (hasRealExtended()) return _realExt()->subjectStringExt();
  const QString s = subject().value_or(QString());
  return s.isEmpty() ? L("This message has no subject.") : s;
}

QString LightModel::excerptString() {
  if (hasRealExtended()) return _realExt()->excerptExt();
  if (excerptLoaded() == 0) return QString();
  const auto partial = ExtendPartialMessage();
  return partial ? partial->excerpt.value_or(QString()) : QString();
}

// Tests hasReal() rather than hasRealExtended(), so asking for the id does not go through the step
// that completes a detail.
QString LightModel::messageId() {
  if (hasReal()) return _realExt()->messageId.get();
  const auto partial = ExtendPartialMessage();
  return partial ? partial->messageid.value_or(QString()) : QString();
}

qint64 LightModel::xPriority() {
  if (hasRealExtended()) return _realExt()->xPriority.load();
  const auto partial = ExtendPartialMessage();
  return partial ? partial->xPriority.value_or(0) : 0;
}

// With a detail attached the answer is 0, which leaves isReplied() to decide by the folder's flag.
// forwarded() and isForwarded() work as the same pair.
qint64 LightModel::repliedByRowid() {
  if (hasRealExtended()) return 0;
  const auto partial = ExtendPartialMessage();
  return partial ? partial->repliedByRowid.value_or(0) : 0;
}

qint64 LightModel::forwarded() {
  if (hasRealExtended()) return 0;
  const auto partial = ExtendPartialMessage();
  return partial ? partial->forwarded.value_or(0) : 0;
}

std::optional<QString> LightModel::changeKeyx() {
  if (hasRealExtended()) return _realExt()->changeKey.get();
  return ExtendMessageFull().changekey;
}

// The stored value is a variant, and one that does not hold a number counts as 0.
qint64 LightModel::encrypted() {
  if (hasRealExtended()) return _realExt()->encrypted.load();
  const auto v = ExtendMessageFull().encrypted;
  return (v && isNumberVariant(*v)) ? v->toLongLong() : 0;
}

// The type is checked first because toMap() on another type would give an empty map, which would
// look like a meeting without data.
std::optional<QVariantMap> LightModel::meeting() {
  if (hasRealExtended()) return std::nullopt;
  const auto v = ExtendMessageFull().meeting;
  if (!v || v->typeId() != QMetaType::QVariantMap) return std::nullopt;
  return v->toMap();
}

QString LightModel::htmlBody() {
  if (hasRealExtended()) return _realExt()->htmlBody.get().value_or(QString());
  const auto body = ExtendMessageBody();
  return body ? body->htmlBody.value_or(QString()) : QString();
}

QString LightModel::plainBody() {
  if (hasRealExtended()) return _realExt()->plainBody.get().value_or(QString());
  const auto body = ExtendMessageBody();
  return body ? body->plainBody.value_or(QString()) : QString();
}

// Only the body from the store goes through flattenHtmlBase(); an attached detail's plain body is
// returned as it is.
QString LightModel::plainTextBody() {
  if (hasRealExtended()) return _realExt()->plainBody.get().value_or(QString());
  const auto body = ExtendMessageBody();
  if (!body || !body->plainBody) return QString();
  return quill::flattenHtmlBase(*body->plainBody);
}

// An attached detail is rendered whole by the builder. Otherwise the pieces are gathered from
// separate loads of bodies, full detail and attachments, any of which may come back empty.
QString LightModel::Contentx() {
  auto builder = ModelServices::get().details;
  if (hasRealExtended()) return builder ? builder->Contentx(*_realExt()) : QString();
  if (excerptLoaded() == 0 || !builder) return QString();
  std::optional<QString> html;
  QString plain;
  if (const auto body = ExtendMessageBody()) {
    plain = body->plainBody.value_or(QString());
    html = body->htmlBody;
  }
  const FullDetail full = ExtendMessageFull();
  const bool renderHtml = ModelServices::prefs()->PrefUseRenderModeHTML();
  // With HTML rendering switched off the builder gets nullopt for the HTML body, while the plain
  // body is passed in both cases.
  return builder->Contentx(renderHtml ? html : std::nullopt, plain, attachments(), isExpanded(),
                           full.replyTox.value_or(QList<AddressPtr>()), full.referencex.value_or(QStringList()));
}

QString LightModel::ContentBase() {
  auto builder = ModelServices::get().details;
  if (hasRealExtended()) return builder ? builder->ContentBase(*_realExt()) : QString();
  if (excerptLoaded() == 0 || !builder) return QString();
  const auto body = ExtendMessageBody();
  return builder->ContentBase(body ? body->htmlBody.value_or(QString()) : QString(),
                              body ? body->plainBody.value_or(QString()) : QString());
}

QList<AttachmentPtr> LightModel::attachments() {
  if (hasRealExtended()) return _realExt()->attachments.get().value_or(QList<AttachmentPtr>());
  return ExtendMessageAttachments().value_or(QList<AttachmentPtr>());
}

// The && matters: _realExt() is dereferenced only after hasRealExtended() has found a detail.
bool LightModel::isEml() { return hasRealExtended() && _realExt()->isEml.load(); }

std::shared_ptr<SignatureModel> LightModel::signature() {
  return hasRealExtended() ? _realExt()->sign.get() : nullptr;
}

std::optional<QString> LightModel::signatureString() {
  return hasRealExtended() ? _realExt()->signature.get() : std::nullopt;
}

std::optional<QString> LightModel::htmlSignatureString() {
  return hasRealExtended() ? _realExt()->htmlSignature.get() : std::nullopt;
}

// Sources are tried in order: the detail's text, the detail's bytes decoded by utf8(), then the
// account. Empty text or bytes count as absent, so a detail without a source still falls through
// to the account.
std::optional<QString> LightModel::rfc() {
  if (hasRealExtended()) {
    const DetailPtr detail = _realExt();
    if (const QString text = detail->rfc.get(); !text.isEmpty()) return text;
    if (const auto data = detail->rfcData.get(); data && !data->isEmpty()) return utf8(*data);
  }
  const AccountPtr account = acc();
  if (!account) return std::nullopt;
  if (account->isPop()) return popMessageRfc();
  if (account->isLocalAccount()) return rfcBuild();
  return account->ExtendRfcForRowid(rowid());
}

// With a detail attached its bytes are the answer, even when unset. Otherwise the text from rfc()
// is encoded as UTF-8; for the bytes as the account supplies them, use rfcDataBuild().
std::optional<QByteArray> LightModel::rfcData() {
  if (hasRealExtended()) return _realExt()->rfcData.get();
  const auto text = rfc();
  if (!text) return std::nullopt;
  return text->toUtf8();
}

// 0 means "not counted as a thread": a record that has a detail or no positive thread id never
// reaches threadMarks().
qint64 LightModel::threadCount() {
  if (hasReal() || threadid() <= 0) return 0;
  return threadMarks().count;
}

// The first match wins, so a message that is both to-do and memo takes the to-do colour.
std::optional<QColor> LightModel::memoColor() {
  auto app = ModelServices::get().application;
  if (!app) return std::nullopt;
  if (isToDo()) return app->postHigh();
  if (isMemo()) return app->postMedium();
  if (isDone()) return app->postLow();
  return std::nullopt;
}

// shared_from_this() needs this record to be owned by a shared_ptr already; on a stack object it
// throws std::bad_weak_ptr.
std::optional<QByteArray> LightModel::rfcDataBuild() {
  const AccountPtr account = acc();
  if (!account) return std::nullopt;
  if (account->isPop()) return account->GetRfcLm(*this);
  return account->DataBasicForLm(shared_from_this());
}

std::optional<QString> LightModel::rfcBuild() {
  const auto data = rfcDataBuild();
  if (!data) return std::nullopt;
  return utf8(*data);
}

// Going through extReal() means that this getter attaches an empty detail when there was none. The
// link is weak, so the result is null once the composer is gone.
std::shared_ptr<ComposerController> LightModel::mailcomposercontroller() {
  return extReal()->composerController.get().lock();
}

// More than a test: a detail that is neither fully loaded nor marked encrypted is completed by
// ExtendLocal() first. True only says that a detail was attached, not that its fields are filled.
bool LightModel::hasRealExtended() {
  const DetailPtr detail = _realExt();
  if (!detail) return false;
  if (!detail->fullLoaded.load() && detail->encrypted.load() == 0) ExtendLocal();
  return true;
}

// The record owns the detail while the detail's lm link back is weak, so the two do not keep each
// other alive.
DetailPtr LightModel::extReal() {
  if (DetailPtr detail = _realExt()) return detail;
  DetailPtr made = LightModelExtension::initWithLightModel(shared_from_this());
  set_realExt(made);
  return made;
}

// Returns whether there was a detail to drop. Code still holding a DetailPtr keeps its object
// alive.
bool LightModel::UnloadRealExt() {
  if (!_realExt()) return false;
  set_realExt(nullptr);
  return true;
}

// The flag lives in the detail when there is one, else in the account's dictionary under the
// rowid, where a missing entry means collapsed.
bool LightModel::isExpanded() {
  if (hasReal()) return _realExt()->isExpanded.load();
  const AccountPtr account = acc();
  return account && account->expandDict().valueForKey(rowid(), false);
}

// False means the value was already so and nothing was written. The write goes to the place
// isExpanded() reads, so both must choose between detail and dictionary by the same test.
bool LightModel::setIsExpand(bool value) {
  if (value == isExpanded()) return false;
  if (hasReal()) {
    _realExt()->isExpanded = value;
  } else if (const AccountPtr account = acc()) {
    account->expandDict().setForceObject(value, rowid());
  }
  return true;
}

bool LightModel::isShowingFull() {
  if (hasReal()) return _realExt()->isShowingFull.load();
  const AccountPtr account = acc();
  return account && account->showHideDict().valueForKey(rowid(), false);
}

// Same scheme as setIsExpand(), with showHideDict() as the store for records without a detail.
bool LightModel::setIsShowingFull(bool value) {
  if (value == isShowingFull()) return false;
  if (hasReal()) {
    _realExt()->isShowingFull = value;
  } else if (const AccountPtr account = acc()) {
    account->showHideDict().setForceObject(value, rowid());
  }
  return true;
}

// ---- The detail record's own small parts ----

DetailPtr LightModelExtension::initWithLightModel(const LightModelPtr& lm) {
  // The optional fields set here are present but empty, which differs from "not set". Nobody else
  // holds the new object until it is returned.
  auto d = std::make_shared<LightModelExtension>();
  d->messageId.setUnshared(QString());
  d->_subject.setUnshared(QString());
  d->_excerpt.setUnshared(QString());
  d->signId.setUnshared(QString());
  d->plainBody.setUnshared(QString());
  d->htmlBody.setUnshared(QString());
  d->to.setUnshared(QList<AddressPtr>());
  d->cc.setUnshared(QList<AddressPtr>());
  d->bcc.setUnshared(QList<AddressPtr>());
  d->replyTo.setUnshared(QList<AddressPtr>());
  d->inReplyTo.setUnshared(QStringList());
  d->reference.setUnshared(QStringList());
  d->attachments.setUnshared(QList<AttachmentPtr>());
  d->lm.setUnshared(lm);
  return d;
}

QString LightModelExtension::subjectStringExt() const {
  const QString s = subjectExt();
  return s.isEmpty() ? L("This message has no subject.") : s;
}

}  // namespace skylark
