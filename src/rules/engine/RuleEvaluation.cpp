// The condition tests, literal and prepared.
#include "rules/engine/RuleEvaluation.h"

#include <QDateTime>
#include <QFileInfo>

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "accounts/AccountModel.h"
#include "core/HtmlText.h"
#include "core/LogSink.h"
#include "model/AddressModel.h"
#include "model/AttachmentModel.h"
#include "model/GroupModel.h"

namespace skylark {

namespace {

// The codes 30 to 33 have to stay next to each other: PreparedRule::addReads tests them as a range
// to decide whether the sender's mail address must be read.
constexpr qint64 kClauseFrom = 1, kClauseTo = 2, kClauseCc = 3, kClauseSubject = 4, kClauseAnyRecipients = 5,
                 kClauseDate = 11, kClauseInContacts = 30, kClauseNotInContacts = 31, kClauseInGroup = 32,
                 kClauseNotInGroup = 33, kClauseContent = 40, kClauseAttachmentName = 50, kClauseAttachmentType = 51,
                 kClauseEvery = 100, kClauseOutgoingAccount = 200, kClauseIncomingAccount = 300;

void consoleLine(const QString& text) { SystemLog(kLogWordError, text); }

// Serves the log line of clause 300; a condition without a rule, or a rule without a name, gives
// an empty text there.
QString ruleNameOf(const ConditionModel& c) {
  const RulePtr rule = c.rule();
  return rule ? rule->name().value_or(QString()) : QString();
}

// Each text is added with a blank before it, and the final trim drops the leading one. Null
// entries add nothing, so a list of nulls gives an empty text, which literalCheckString answers
// with no.
QString joined(const QList<AddressPtr>& addresses) {
  QString out;
  for (const AddressPtr& a : addresses)
    if (a) out += QLatin1Char(' ') + a->plaindesc();
  return out.trimmed();
}

QString senderText(const LightModelPtr& m) {
  const AddressPtr a = m->addr();
  return a ? a->plaindesc() : QString();
}

// The sender counts here too and comes first, then the To and the Cc addresses. The order matters
// to options 3 and 4, which look at the beginning and the end of the joined text.
QString anyRecipientsText(const LightModelPtr& m) {
  QList<AddressPtr> all;
  if (AddressPtr a = m->addr()) all << a;
  all << m->to() << m->cc();
  return joined(all);
}

// Two different objects still count as one account when their mail texts agree without regard to
// case. A missing account on either side is a no.
bool sameAccount(const AccountModelPtr& a, const AccountPtr& b) {
  if (!a || !b) return false;
  if (a.get() == static_cast<const void*>(b.get()) || std::static_pointer_cast<ModelAccount>(a) == b) return true;
  return a->mail().toLower() == b->mail().toLower();
}

// Clause 300's answer for a type other than new incoming mail: whether the message is in the
// condition's folder (for the aggregate, its own account's folder of the same code).
bool inConditionFolder(const AccountModelPtr& account, const FolderPtr& folder, const LightModelPtr& m) {
  // The aggregate's folder stands for a kind of folder, so the message's own account is asked for
  // its folder with the same code. When there is none, or the message is not in it, the test goes
  // on to the condition's folder itself below.
  if (account->isAll()) {
    const auto own = std::dynamic_pointer_cast<AccountModel>(m->acc());
    const FolderPtr f = own ? own->GetStandardFolder(folder->standardFolderid()) : nullptr;
    if (f && m->UidFlagsFolderId(f->rowid())) return true;
  }
  return bool(m->UidFlagsFolderId(folder->rowid()));
}

// Used for new incoming mail, where the folder given by the caller is compared and the message's
// own folder records are not consulted.
bool incomingFolderMatches(const AccountModelPtr& account, const FolderPtr& conditionFolder, const FolderPtr& given) {
  if (!given) return false;
  if (given->isEqualToFolderModel(conditionFolder)) return true;
  // Code 0 is ruled out first; otherwise two unrelated folders that both carry 0 would count as
  // the same one for the aggregate.
  return account->isAll() && conditionFolder->standardFolderid() != 0 &&
         conditionFolder->standardFolderid() == given->standardFolderid();
}

// Takes what follows the last dot only: "Backup.TAR.GZ" gives "gz", which is not in the list of
// option 21 although "tar" is.
QString extensionOf(const QString& name) { return QFileInfo(name).suffix().toLower(); }

// The file name is preferred and the path is the fallback. A missing name or extension answers no
// before the option is looked at, so such attachments log nothing even when the option is out of
// range.
bool literalAttachmentType(const ConditionModel& c, const AttachmentPtr& a) {
  QString name = a->fileName();
  if (name.isEmpty()) name = a->path().value_or(QString());
  if (name.isEmpty()) return false;
  const QString ext = extensionOf(name);
  if (ext.isEmpty()) return false;
  if (c.option() < 20 || c.option() > 29) {
    consoleLine(QStringLiteral("[***ERROR***] CheckString Strange DEFAULT"));
    return false;
  }
  return AttachmentTypeHas(c.option(), ext);
}

// An empty text fails under all options, also under 2, "does not hold": a message without a
// subject does not match a rule that asks for a subject without some word.
bool literalCheckString(const ConditionModel& c, const QString& text) {
  if (text.isEmpty()) return false;
  if (c.option() < 1 || c.option() > 5) {
    consoleLine(QStringLiteral("[***ERROR***] CheckString Strange DEFAULT"));
    return false;
  }
  return CheckLoweredString(text.toLower(), c.optionText().value_or(QString()).toLower(), c.option());
}

// The option text must be a whole number of days once trimmed; anything else, an empty text
// included, is logged and answered with no.
bool literalCheckDate(const ConditionModel& c, const LightModelPtr& m, qint64 nowSecs) {
  bool ok = false;
  const qint64 days = c.optionText().value_or(QString()).trimmed().toLongLong(&ok);
  if (!ok) {
    consoleLine(QStringLiteral("[***ERROR***] CONDITION_DATE_RECEIVED TestMessage %1").arg(QStringLiteral("not a number of days")));
    return false;
  }
  const qint64 limit = RuleDayLimit(days, nowSecs);
  const qint64 date = m->senderDateMSecs() / 1000;
  // Both comparisons are strict, so a message dated exactly at the limit matches neither option 50
  // nor option 51.
  if (c.option() == 50) return date > limit;
  if (c.option() == 51) return date < limit;
  return false;
}

// Compares model by model along the list. The prepared path answers the same question from sets of
// lower-cased mail addresses in RuleContacts.
bool addressIn(const QList<AddressPtr>& list, const AddressPtr& a) {
  if (!a) return false;
  for (const AddressPtr& e : list)
    if (e && e->isEqualToModel(*a)) return true;
  return false;
}

// Full Unicode lower-casing, with plain ASCII (most addresses and subjects) done in one pass.
QString lowered(const QString& text) {
  const QChar* data = text.constData();
  const qsizetype n = text.size();
  bool upper = false;
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = data[i].unicode();
    // One unit outside ASCII hands the whole text to Qt, since adding 32 is right for A to Z
    // alone.
    if (c >= 0x80) return text.toLower();
    upper = upper || (c >= 'A' && c <= 'Z');
  }
  // With nothing to change, the copy returned shares its data with the argument, so no new buffer
  // is made.
  if (!upper) return text;
  // The buffer starts with undefined content; the loop below has to write each of its n units.
  QString out(n, Qt::Uninitialized);
  QChar* o = out.data();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = data[i].unicode();
    // In ASCII a capital and its small letter lie 32 apart: 'A' is 65 and 'a' is 97.
    o[i] = QChar(c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c);
  }
  return out;
}

// The same in place, for a text this code owns alone.
void lowerInPlace(QString& text) {
  const qsizetype n = text.size();
  const QChar* data = text.constData();
  qsizetype i = 0;
  for (; i < n; ++i) {
    const char16_t c = data[i].unicode();
    if (c >= 0x80) {
      text = text.toLower();
      return;
    }
    // From here on i marks the first capital. If the loop runs to the end instead, the text is
    // plain ASCII without capitals and is left untouched.
    if (c >= 'A' && c <= 'Z') break;
  }
  if (i == n) return;
  // The units after the first capital have not been looked at yet. They are checked before
  // anything is written, so that a late non-ASCII unit sends the unchanged text through Qt.
  for (qsizetype k = i; k < n; ++k)
    if (text.constData()[k].unicode() >= 0x80) {
      text = text.toLower();
      return;
    }
  // The non-const data() detaches a shared buffer, so it is called only once it is certain that
  // something will be written.
  QChar* o = text.data();
  for (; i < n; ++i) {
    const char16_t c = o[i].unicode();
    if (c >= 'A' && c <= 'Z') o[i] = QChar(char16_t(c + 32));
  }
}

// Trims white space at both ends of text[from, end) in place.
void trimTail(QString& text, qsizetype from) {
  // The end is found first and bounds the search for the start. If the stretch is all blanks, both
  // stop at `from` and the stretch vanishes; what lies before `from` is kept as it is.
  qsizetype end = text.size();
  while (end > from && text.at(end - 1).isSpace()) --end;
  qsizetype start = from;
  while (start < end && text.at(start).isSpace()) ++start;
  // The tail is cut before the front: removing the front first would shift the text and make `end`
  // point too far.
  text.truncate(end);
  if (start > from) text.remove(from, start - from);
}

// This is the one form in which mail addresses are compared on the prepared path. The contact set,
// the group sets and the sender all use it, and a lookup would miss if one of them were trimmed or
// lowered differently.
QString lowerMail(const AddressPtr& a) { return a ? lowered(a->mail().value_or(QString()).trimmed()) : QString(); }

}  // namespace

namespace {

// The display text appended; the address as stored given back to a caller that also wants it
// (each field read takes the record's lock and a copy, so it is read once).
void appendDisplayText(QString& out, const AddressModel& a, bool invertedNames, std::optional<QString>* mailOut) {
  // Everything from here on belongs to this address. The trims and the emptiness test below refer
  // to this mark, so texts already in `out` are not disturbed.
  const qsizetype from = out.size();
  // Room first, so that the fields are copied in, never shared (a text shared with a record
  // would be copied again at the next append).
  if (out.capacity() - from < 96) out.reserve(from + 128);
  const std::optional<QString> first = a.firstName(), last = a.lastName();
  if (const auto& lead = invertedNames ? last : first) out += *lead;
  // Added even when one of the names is missing; the trim that follows removes it again at either
  // end. With first name "Ada" and last name "Byron" the result is "Ada Byron", or "Byron Ada"
  // with inverted names.
  out += QLatin1Char(' ');
  if (const auto& tail = invertedNames ? first : last) out += *tail;
  trimTail(out, from);
  // The company stands in only when both names came out blank, which is why the trim has to run
  // before this test.
  if (out.size() == from) out += a.company();
  std::optional<QString> m = a.mail();
  if (m && !m->isEmpty()) {
    out += QLatin1Char(' ');
    out += *m;
  }
  // With neither name nor company, the blank put before the mail address is now at the front, and
  // this second trim takes it away.
  trimTail(out, from);
  // Moved out as the last step, after its text was copied into `out`. The caller gets it as
  // stored, neither trimmed nor lowered.
  if (mailOut) *mailOut = std::move(m);
}

}  // namespace

void appendDisplayText(QString& out, const AddressModel& a, bool invertedNames) { appendDisplayText(out, a, invertedNames, nullptr); }

QString displayText(const AddressModel& a, bool invertedNames) {
  QString out;
  appendDisplayText(out, a, invertedNames);
  return out;
}

namespace {

// Whether `needle` (not empty) lies in `text`, code unit for code unit. Eight places are tried at
// once: where both the needle's first and its last unit stand, the rest is compared.
bool holds(const QString& text, const QString& needle) {
  const qsizetype n = needle.size(), h = text.size();
  // Keeps `places` at 1 or more and the unsigned-looking offsets below inside the text.
  if (n > h) return false;
  const char16_t* t = reinterpret_cast<const char16_t*>(text.constData());
  const char16_t* w = reinterpret_cast<const char16_t*>(needle.constData());
  const char16_t first = w[0], last = w[n - 1];
  // A text of 10 units and a needle of 3 give 8 places, 0 to 7.
  const qsizetype places = h - n + 1;  // where the needle may start
  qsizetype i = 0;
#if defined(__SSE2__)
  const __m128i f = _mm_set1_epi16(short(first)), l = _mm_set1_epi16(short(last));
  // The bound also keeps the second load inside the text: its last unit is i + n + 6, and i + 8 <=
  // places makes that at most h - 1. For h = 10 and n = 3 the one round reads units 0 to 7 and 2
  // to 9.
  for (; i + 8 <= places; i += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + n - 1));
    // The mask has one bit per byte, so each place where both units agree shows up as two
    // neighbouring bits.
    unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(a, f), _mm_cmpeq_epi16(b, l))));
    while (mask) {
      // A hit at the fourth place sets bits 6 and 7; the lowest is 6, and half of it is 3, the
      // offset from i.
      const int at = __builtin_ctz(mask) / 2;
      // The first unit is known to match, so n - 1 units are compared. For a needle of one unit
      // the length is 0, memcmp returns 0, and the hit stands.
      if (std::memcmp(t + i + at + 1, w + 1, size_t(n - 1) * sizeof(char16_t)) == 0) return true;
      mask &= mask - 1;
      mask &= mask - 1;  // both bytes of the unit
    }
  }
#endif
  // Takes the last places, fewer than eight, that do not fill a block; without SSE2 it does the
  // whole search.
  for (; i < places; ++i)
    if (t[i] == first && t[i + n - 1] == last && std::memcmp(t + i + 1, w + 1, size_t(n - 1) * sizeof(char16_t)) == 0) return true;
  return false;
}

}  // namespace

// Expects both texts lower-cased by the caller, as the comparison is exact. The emptiness tests in
// front of holds() also keep its rule that the needle is not empty.
bool CheckLoweredString(const QString& text, const QString& conditionText, qint64 option) {
  if (text.isEmpty()) return false;
  switch (option) {
    case 1: return !conditionText.isEmpty() && holds(text, conditionText);
    // An empty condition text counts as not held, so this option says yes where the other four say
    // no.
    case 2: return conditionText.isEmpty() || !holds(text, conditionText);
    case 3: return !conditionText.isEmpty() && text.startsWith(conditionText);
    case 4: return !conditionText.isEmpty() && text.endsWith(conditionText);
    case 5: return !conditionText.isEmpty() && text == conditionText;
    default: return false;
  }
}

// Gives local midnight `days` calendar days before the day of nowSecs. With 7 days and a now of 15
// March, 14:30, the limit is 8 March, 00:00; with 0 it is the start of today. Counting in dates
// and not in blocks of 86400 seconds keeps it at midnight across a change of the clocks.
qint64 RuleDayLimit(qint64 days, qint64 nowSecs) {
  const QDate today = QDateTime::fromSecsSinceEpoch(nowSecs).date();
  return QDateTime(today.addDays(-days), QTime(0, 0)).toSecsSinceEpoch();
}

// Expects the extension in small letters and without its dot, as extensionOf gives it. An option
// outside the table yields an empty list and so a no.
bool AttachmentTypeHas(qint64 option, const QString& ext) {
  static const QHash<qint64, QStringList> kTypes{
      {20, {QStringLiteral("app")}},
      {21, {QStringLiteral("zip"), QStringLiteral("rar"), QStringLiteral("tar")}},
      {22, {QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("page")}},
      {23, {QStringLiteral("exe"), QStringLiteral("sh")}},
      {24, {QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("gif"),
            QStringLiteral("png"), QStringLiteral("ico"), QStringLiteral("bmp"), QStringLiteral("cur")}},
      {25, {QStringLiteral("mov"), QStringLiteral("m4v")}},
      {26, {QStringLiteral("mp4"), QStringLiteral("mp3"), QStringLiteral("aif"), QStringLiteral("wav"), QStringLiteral("aiff")}},
      {27, {QStringLiteral("pdf")}},
      {28, {QStringLiteral("ppt"), QStringLiteral("pptx"), QStringLiteral("keynote")}},
      {29, {QStringLiteral("txt")}},
  };
  return kTypes.value(option).contains(ext);
}

// ---- Literal ----

bool TestConditionLiteral(const ConditionModel& c, const LightModelPtr& m, int type, const FolderPtr& folder,
                          const RuleAddressStore& addresses, qint64 nowSecs) {
  if (!m) return false;
  switch (c.clause()) {
    case kClauseFrom: return literalCheckString(c, senderText(m));
    case kClauseTo: return literalCheckString(c, joined(m->to()));
    case kClauseCc: return literalCheckString(c, joined(m->cc()));
    case kClauseSubject: return literalCheckString(c, m->subject().value_or(QString()));
    case kClauseAnyRecipients: return literalCheckString(c, anyRecipientsText(m));
    case kClauseDate: return literalCheckDate(c, m, nowSecs);
    case kClauseInContacts:
    case kClauseNotInContacts: {
      const AddressPtr sender = m->addr();
      // Without a sender, or without a function that supplies the addresses, the sender counts as
      // not present; clause 30 then says no and clause 31 yes.
      const bool present = sender && addresses && addressIn(addresses(), sender);
      return c.clause() == kClauseInContacts ? present : !present;
    }
    case kClauseInGroup:
    case kClauseNotInGroup: {
      const auto group = c.group();
      // A missing group is a no for both clauses, so the negative one is not simply the opposite
      // of the positive one. A group that exists but has no address list is different: nobody is a
      // member, and clause 33 says yes.
      if (!group) {
        consoleLine(c.clause() == kClauseInGroup ? QStringLiteral("[***ERROR***] CONDITION_SENDER_IS_MEMBER_OF_A_GROUP not a group")
                                                 : QStringLiteral("[***ERROR***] CONDITION_SENDER_IS_NOT_A_MEMBER_OF_A_GROUP not a group"));
        return false;
      }
      const AddressList list = group->addresses();
      const bool member = list && addressIn(*list, m->addr());
      return c.clause() == kClauseInGroup ? member : !member;
    }
    case kClauseContent:
      // A body that is not loaded cannot be judged, so the answer is no even for the option that
      // asks for a text to be absent.
      if (m->excerptLoaded() != 1) return false;
      // The cut comes before the flattening, so the limit counts characters of the body as stored,
      // markup included, and bounds the work of flattening.
      return literalCheckString(c, quill::flattenHtmlBase(m->plainBody().left(kRuleContentChars)));
    case kClauseAttachmentName:
      // One matching attachment is enough, also under option 2: with "a.pdf" and "b.txt", the
      // condition "does not hold pdf" is met by the second. A message without attachments answers
      // no.
      for (const AttachmentPtr& a : m->attachments())
        if (a && literalCheckString(c, a->fileName())) return true;
      return false;
    case kClauseAttachmentType:
      for (const AttachmentPtr& a : m->attachments())
        if (a && literalAttachmentType(c, a)) return true;
      return false;
    case kClauseEvery: return true;
    case kClauseOutgoingAccount: {
      const AccountModelPtr account = c.account();
      if (!account) {
        consoleLine(QStringLiteral("[***ERROR***] CONDITION_ACCOUNT not an account"));
        return false;
      }
      return account->isAll() || sameAccount(account, m->acc());
    }
    case kClauseIncomingAccount: {
      const AccountModelPtr account = c.account();
      const FolderPtr own = c.folder();
      if (!account || !own) {
        consoleLine(QStringLiteral("[***ERROR***] %1 CONDITION_FOLDER not an %2")
                        .arg(ruleNameOf(c), account ? QStringLiteral("folder") : QStringLiteral("account")));
        return false;
      }
      // For new incoming mail the folder passed in decides; for other types the folders recorded
      // on the message do.
      if (type == kRuleTestIncoming) return incomingFolderMatches(account, own, folder);
      return inConditionFolder(account, own, m);
    }
    default: return false;
  }
}

// PreparedRule::matches gives the same combination of answers over prepared conditions; a change
// to the logic here belongs there as well.
bool TestRuleLiteral(const RulesModel& rule, const LightModelPtr& m, int type, const FolderPtr& folder,
                     const RuleAddressStore& addresses, qint64 nowSecs) {
  const auto list = rule.conditionControllerx();
  const QList<ConditionPtr> conditions = list ? list->GetData() : QList<ConditionPtr>{};
  const qint64 all = rule.conditionBool();
  // With 1 all conditions must hold, and a null condition fails the rule. An empty list has
  // nothing to fail and gives yes.
  if (all == 1) {
    for (const ConditionPtr& c : conditions)
      if (!c || !TestConditionLiteral(*c, m, type, folder, addresses, nowSecs)) return false;
    return true;
  }
  // With 0 the first condition is required, and at least one of the others too if there are any:
  // A, B, C mean A and (B or C). An empty list, or another value than 0 and 1, gives no.
  if (all != 0 || conditions.isEmpty()) return false;
  if (!conditions.first() || !TestConditionLiteral(*conditions.first(), m, type, folder, addresses, nowSecs)) return false;
  if (conditions.size() == 1) return true;
  // A null condition in this part is passed over, as the others may still bring the match.
  for (qsizetype i = 1; i < conditions.size(); ++i)
    if (conditions[i] && TestConditionLiteral(*conditions[i], m, type, folder, addresses, nowSecs)) return true;
  return false;
}

// ---- Prepared ----

RuleMessageView RuleMessageView::of(const LightModelPtr& m, Reads reads, bool invertedNames) {
  RuleMessageView v;
  v.message = m;
  // The view of a null message has empty texts; PreparedRule::test checks `message` before it
  // reaches through to it.
  if (!m) return v;
  // Each address's display text appended in place, the whole lower-cased in place once.
  auto texts = [invertedNames](const QList<AddressPtr>& list) {
    QString out;
    out.reserve(list.size() * 40 + 96);  // appendDisplayText asks for this much room
    bool first = true;
    for (const AddressPtr& a : list) {
      if (!a) continue;
      // Goes by whether an address came before, not by whether `out` is empty, so the blank is put
      // between addresses and not before the first.
      if (!first) out += QLatin1Char(' ');
      first = false;
      appendDisplayText(out, *a, invertedNames);
    }
    lowerInPlace(out);
    return out;
  };
  // Fetched once for the three readings that need it: the From text, the joined text and the bare
  // mail address.
  const AddressPtr sender = reads.from || reads.any || reads.senderMail ? m->addr() : nullptr;
  std::optional<QString> senderMail;
  bool senderMailRead = false;
  if (sender && (reads.from || reads.any)) {
    // When both the display text and the mail address are wanted, the address is handed back from
    // this one read.
    appendDisplayText(v.from, *sender, invertedNames, reads.senderMail ? &senderMail : nullptr);
    // Kept apart from the value, because a missing mail address is also an empty optional; the
    // flag tells "read, but there is none" from "not read yet" and spares the second read.
    senderMailRead = reads.senderMail;
    lowerInPlace(v.from);
  }
  if (reads.to || reads.any) v.to = texts(m->to());
  if (reads.cc || reads.any) v.cc = texts(m->cc());
  // Built only for a condition text that contains a blank, which may reach across two parts. The
  // other texts are tested on the parts by testAnyParts.
  if (reads.any && reads.anyJoined) {
    v.any.reserve(v.from.size() + v.to.size() + v.cc.size() + 2);
    v.any += v.from;
    for (const QString* part : {&v.to, &v.cc}) {
      // Empty parts are left out together with their blank, so the joined text has one blank
      // between parts; testAnyParts relies on the same form.
      if (part->isEmpty()) continue;
      if (!v.any.isEmpty()) v.any += QLatin1Char(' ');
      v.any += *part;
    }
  }
  if (reads.subject) v.subject = lowered(m->subject().value_or(QString()));
  if (reads.senderMail && sender) v.senderMail = senderMailRead ? lowered(senderMail.value_or(QString()).trimmed()) : lowerMail(sender);
  v.dateSecs = m->senderDateMSecs() / 1000;
  for (const AttachmentPtr& a : reads.attachments ? m->attachments() : QList<AttachmentPtr>{}) {
    if (!a) continue;
    // The name list holds the file name alone, while the extension below may come from the path
    // when there is no file name. An attachment without either adds an empty extension, which the
    // test passes over.
    v.attachmentNames << lowered(a->fileName());
    QString name = a->fileName();
    if (name.isEmpty()) name = a->path().value_or(QString());
    v.attachmentExtensions << (name.isEmpty() ? QString() : extensionOf(name));
  }
  // Recorded even when the content is not wanted, and kept apart from the text, so that a body
  // that is not loaded differs from one that is empty.
  v.hasContent = m->excerptLoaded() == 1;
  if (reads.content && v.hasContent) v.content = lowered(quill::flattenHtmlBase(m->plainBody().left(kRuleContentChars)));
  return v;
}

// Blank addresses are left out, and addresses that differ only in case or outer blanks fall
// together into one entry.
RuleContacts::Set RuleContacts::setOf(const QList<AddressPtr>& addresses) {
  auto set = std::make_shared<QSet<QString>>();
  set->reserve(addresses.size());
  for (const AddressPtr& a : addresses)
    if (const QString m = lowerMail(a); !m.isEmpty()) set->insert(m);
  return set;
}

// A direct lookup function, if set, answers alone. Otherwise the set is made at the first
// question, by made_ if present or else from the source's list, and serves the later calls. The
// argument must already be in the form of lowerMail.
bool RuleContacts::hasAddress(const QString& lowered) {
  if (holds_) return !lowered.isEmpty() && holds_(lowered);
  if (!addresses_) {
    addresses_ = made_ ? made_() : setOf(source_ ? source_() : QList<AddressPtr>{});
    // An empty set replaces a null result, so the lookup below has something to ask and made_ is
    // not called again for each message.
    if (!addresses_) addresses_ = std::make_shared<QSet<QString>>();
  }
  return !lowered.isEmpty() && addresses_->contains(lowered);
}

// The members are gathered at the first question about a group and kept under its pointer, so
// addresses added to the group afterwards are not seen through that entry. A group without a list
// is remembered as an empty set.
bool RuleContacts::inGroup(const std::shared_ptr<GroupModel>& group, const QString& lowered) {
  if (!group) return false;
  auto it = groups_.find(group.get());
  if (it == groups_.end()) {
    QSet<QString> set;
    if (const AddressList list = group->addresses())
      for (const AddressPtr& a : *list)
        if (const QString m = lowerMail(a); !m.isEmpty()) set.insert(m);
    it = groups_.insert(group.get(), std::move(set));
  }
  return !lowered.isEmpty() && it->contains(lowered);
}

// Takes a snapshot: the texts are lowered and the day limit computed here once, not per message.
// Later changes to the rule's conditions, or the passing of midnight, call for a new PreparedRule.
PreparedRule::PreparedRule(const RulePtr& rule, qint64 nowSecs) : rule_(rule) {
  if (!rule) return;
  name_ = rule->name().value_or(QString());
  all_ = rule->conditionBool();
  const auto list = rule->conditionControllerx();
  for (const ConditionPtr& c : list ? list->GetData() : QList<ConditionPtr>{}) {
    Condition p;
    if (!c) {
      p.clause = -1;  // tests NO, as a missing condition does
      conditions_.push_back(p);
      continue;
    }
    p.clause = c->clause();
    p.option = c->option();
    p.text = lowered(c->optionText().value_or(QString()));
    // Chooses the way clause 5 is tested: on the joined text with a blank, part by part without
    // one. addReads uses the same flag to ask for the joined text.
    p.spaced = p.text.contains(QLatin1Char(' '));
    if (p.clause == kClauseDate) {
      bool ok = false;
      const qint64 days = c->optionText().value_or(QString()).trimmed().toLongLong(&ok);
      // A text that is not a number is only noted here; the log line and the no come when the
      // condition is tested, as on the literal path.
      p.limitOk = ok;
      if (ok) p.limit = RuleDayLimit(days, nowSecs);
    }
    if (p.clause == kClauseOutgoingAccount || p.clause == kClauseIncomingAccount) p.account = c->account();
    if (p.clause == kClauseIncomingAccount) p.folder = c->folder();
    if (p.clause == kClauseInGroup || p.clause == kClauseNotInGroup) p.group = c->group();
    readsContent_ = readsContent_ || p.clause == kClauseContent;
    readsAttachments_ = readsAttachments_ || p.clause == kClauseAttachmentName || p.clause == kClauseAttachmentType;
    conditions_.push_back(std::move(p));
  }
}

// Flags are switched on and not off, so several rules can add to the same Reads and share one
// view. This has to happen before RuleMessageView::of: a field that was not asked for stays empty,
// and its condition would answer from that emptiness.
void PreparedRule::addReads(RuleMessageView::Reads& r) const {
  r.content = r.content || readsContent_;
  r.attachments = r.attachments || readsAttachments_;
  for (const Condition& c : conditions_) {
    r.from = r.from || c.clause == kClauseFrom;
    r.to = r.to || c.clause == kClauseTo;
    r.cc = r.cc || c.clause == kClauseCc;
    r.any = r.any || c.clause == kClauseAnyRecipients;
    r.anyJoined = r.anyJoined || (c.clause == kClauseAnyRecipients && c.spaced);
    r.subject = r.subject || c.clause == kClauseSubject;
    r.senderMail = r.senderMail || (c.clause >= kClauseInContacts && c.clause <= kClauseNotInGroup);
  }
}

bool PreparedRule::testAnyParts(const Condition& c, const RuleMessageView& v) {
  // The joined text is the non-empty parts with one blank between them; a text without a blank
  // lies inside one part, begins the first, ends the last, or equals the only one.
  const QString* parts[3];
  int n = 0;
  // Empty parts are dropped, so parts[0] and parts[n - 1] are the true beginning and end of the
  // joined text even if the sender or the Cc list is missing.
  for (const QString* p : {&v.from, &v.to, &v.cc})
    if (!p->isEmpty()) parts[n++] = p;
  if (n == 0) return false;  // as an empty joined text
  switch (c.option) {
    case 1:
      for (int i = 0; i < n; ++i)
        if (CheckLoweredString(*parts[i], c.text, 1)) return true;
      return false;
    // The text must be absent from all the parts; a single part that holds it makes the joined
    // text hold it.
    case 2:
      for (int i = 0; i < n; ++i)
        if (!CheckLoweredString(*parts[i], c.text, 2)) return false;
      return true;
    case 3: return CheckLoweredString(*parts[0], c.text, 3);
    case 4: return CheckLoweredString(*parts[n - 1], c.text, 4);
    // With two or more parts the joined text contains a blank, so a text without one cannot equal
    // it.
    case 5: return n == 1 && CheckLoweredString(*parts[0], c.text, 5);
    default:
      consoleLine(QStringLiteral("[***ERROR***] CheckString Strange DEFAULT"));
      return false;
  }
}

bool PreparedRule::test(const Condition& c, const RuleMessageView& v, int type, const FolderPtr& folder,
                        RuleContacts& contacts) const {
  // Does for lowered texts what literalCheckString does for raw ones: an empty text is a no before
  // the option is checked, so it logs nothing.
  auto text = [&c](const QString& lowered) {
    if (lowered.isEmpty()) return false;
    if (c.option < 1 || c.option > 5) {
      consoleLine(QStringLiteral("[***ERROR***] CheckString Strange DEFAULT"));
      return false;
    }
    return CheckLoweredString(lowered, c.text, c.option);
  };
  switch (c.clause) {
    case kClauseFrom: return text(v.from);
    case kClauseTo: return text(v.to);
    case kClauseCc: return text(v.cc);
    case kClauseSubject: return text(v.subject);
    case kClauseAnyRecipients: return c.spaced ? text(v.any) : testAnyParts(c, v);
    case kClauseDate:
      if (!c.limitOk) {
        consoleLine(QStringLiteral("[***ERROR***] CONDITION_DATE_RECEIVED TestMessage %1").arg(QStringLiteral("not a number of days")));
        return false;
      }
      if (c.option == 50) return v.dateSecs > c.limit;
      if (c.option == 51) return v.dateSecs < c.limit;
      return false;
    case kClauseInContacts: return contacts.hasAddress(v.senderMail);
    // A message without a sender address has an empty senderMail, which is not found, so this
    // clause says yes for it.
    case kClauseNotInContacts: return !contacts.hasAddress(v.senderMail);
    case kClauseInGroup:
    case kClauseNotInGroup: {
      if (!c.group) {
        consoleLine(c.clause == kClauseInGroup ? QStringLiteral("[***ERROR***] CONDITION_SENDER_IS_MEMBER_OF_A_GROUP not a group")
                                               : QStringLiteral("[***ERROR***] CONDITION_SENDER_IS_NOT_A_MEMBER_OF_A_GROUP not a group"));
        return false;
      }
      const bool member = contacts.inGroup(c.group, v.senderMail);
      return c.clause == kClauseInGroup ? member : !member;
    }
    case kClauseContent: return v.hasContent && text(v.content);
    case kClauseAttachmentName:
      for (const QString& n : v.attachmentNames)
        if (text(n)) return true;
      return false;
    case kClauseAttachmentType:
      for (const QString& ext : v.attachmentExtensions) {
        // Passed over before the option is checked, so an option out of range is logged only if
        // some attachment has an extension.
        if (ext.isEmpty()) continue;
        if (c.option < 20 || c.option > 29) {
          consoleLine(QStringLiteral("[***ERROR***] CheckString Strange DEFAULT"));
          return false;
        }
        if (AttachmentTypeHas(c.option, ext)) return true;
      }
      return false;
    case kClauseEvery: return true;
    case kClauseOutgoingAccount:
      if (!c.account) {
        consoleLine(QStringLiteral("[***ERROR***] CONDITION_ACCOUNT not an account"));
        return false;
      }
      // The aggregate account accepts without looking at the message; any other needs one to
      // compare accounts.
      return c.account->isAll() || (v.message && sameAccount(c.account, v.message->acc()));
    case kClauseIncomingAccount:
      if (!c.account || !c.folder) {
        consoleLine(QStringLiteral("[***ERROR***] %1 CONDITION_FOLDER not an %2")
                        .arg(name_, c.account ? QStringLiteral("folder") : QStringLiteral("account")));
        return false;
      }
      if (type == kRuleTestIncoming) return incomingFolderMatches(c.account, c.folder, folder);
      return v.message && inConditionFolder(c.account, c.folder, v.message);
    default: return false;
  }
}

// Conditions are tested in order and the loop stops as soon as the answer is settled, so contact
// and group sets are not built for conditions that are not reached. Null conditions were kept with
// clause -1 and test as no, which preserves the positions, above all that of the first.
bool PreparedRule::matches(const RuleMessageView& v, int type, const FolderPtr& folder, RuleContacts& contacts) const {
  if (all_ == 1) {
    for (const Condition& c : conditions_)
      if (!test(c, v, type, folder, contacts)) return false;
    return true;
  }
  if (all_ != 0 || conditions_.empty()) return false;
  // The first condition is required in this mode; the remaining ones are alternatives to each
  // other, not to it.
  if (!test(conditions_.front(), v, type, folder, contacts)) return false;
  if (conditions_.size() == 1) return true;
  for (size_t i = 1; i < conditions_.size(); ++i)
    if (test(conditions_[i], v, type, folder, contacts)) return true;
  return false;
}

}  // namespace skylark
