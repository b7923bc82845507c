// Address records: name splitting, texts, equality by address, archiving and copying.
#include "model/AddressModel.h"

#include <algorithm>
#include <iterator>
#include <mutex>

#include "core/QuillString.h"
#include "platform/foundation/ArchiveReader.h"
#include "model/DirectArchive.h"
#include "platform/foundation/ArchiveWriter.h"
#include "platform/foundation/ArchiveRegistry.h"
#include "platform/mail/MCOAddress.h"

namespace skylark {

namespace {

// The address as stored and compared: without surrounding blanks and line ends, lower case.
// Most addresses are that already: printable ASCII without capitals, answered as they are.
QString canonicalAddress(const QString& mail) {
  // The scan stops at the first character that needs work, so the usual address costs one pass and
  // no new string. An inner blank or a character outside ASCII also ends it, which only means the
  // slower path is taken.
  bool plain = true;
  for (const QChar c : mail) {
    const char16_t u = c.unicode();
    if (u <= u' ' || u >= 0x7f || (u >= u'A' && u <= u'Z')) {
      plain = false;
      break;
    }
  }
  return plain ? mail : quill::Trim(mail).toLower();
}

}  // namespace

AddressPtr AddressModel::init() { return std::make_shared<AddressModel>(); }

// A display name's first and last name: the first blank splits it (a quoted name is all first name).
AddressModel::NameParts AddressModel::splitName(const std::optional<QString>& name) {
  NameParts out;
  // With no name both parts stay absent, and fillUnshared then leaves the record's initial "" in
  // place.
  if (!name) return out;
  const QString& display = *name;
  if (display.contains(QLatin1Char('"'))) {
    QString replaced = display;
    // Quotes become blanks and are not trimmed here; fullName() trims the joined name when it is
    // shown.
    replaced.replace(QLatin1Char('"'), QLatin1Char(' '));
    out.first = replaced;
  } else {
    // The first blank splits the name: what comes before it is the first name.
    const qsizetype blank = display.indexOf(QLatin1Char(' '));
    // A single word counts as the last name: "Lee" gives last "Lee" and no first name.
    if (blank < 0) {
      out.last = display;
    } else {
      // Cut as views: each name is made once, trimmed.
      const QStringView whole(display);
      out.first = whole.left(blank).trimmed().toString();
      // Only the first blank splits: "Ann Lee Park" has it at 3, so first is "Ann" and last is the
      // rest from 3 on, trimmed to "Lee Park".
      out.last = whole.mid(out.first->size()).trimmed().toString();
    }
  }
  return out;
}

// Expects an address already put through canonicalAddress, as nothing is trimmed here. Call it
// only before the record is handed out; afterwards the locking setters must be used.
void AddressModel::fillUnshared(QString canonicalMail, NameParts names) {
  // No other thread can reach a new record yet: its fields are filled without their locks.
  mail_.setUnshared(std::move(canonicalMail));
  if (names.first) firstName_.setUnshared(std::move(*names.first));
  if (names.last) lastName_.setUnshared(std::move(*names.last));
}

AddressPtr AddressModel::initWithMail(const std::optional<QString>& mail, const std::optional<QString>& firstName,
                                      const std::optional<QString>& lastName, const std::optional<QString>& company,
                                      const std::optional<QString>& nickname, const std::optional<QByteArray>& info) {
  if (!mail) return nullptr;
  QString canonical = canonicalAddress(*mail);
  // Checked before init(), so a refused address allocates nothing. The callers that build on this
  // rely on the null answer.
  if (canonical.isEmpty()) return nullptr;  // missing or blank
  auto a = init();
  a->fillUnshared(std::move(canonical), {firstName, lastName});
  // A null text is what the fields hold already.
  if (company && !company->isNull()) a->setCompany(*company);
  if (nickname && !nickname->isNull()) a->setNickname(*nickname);
  // Company, nickname and info live in the separately allocated Rare block. Setting any of them
  // here creates it, even with an empty text that is not null.
  if (info) a->setInfo(*info);
  return a;
}

AddressPtr AddressModel::initWithMailName(const std::optional<QString>& mail, const std::optional<QString>& name,
                                          const std::optional<QString>& company, const std::optional<QString>& nickname,
                                          const std::optional<QByteArray>& info) {
  if (!mail) return nullptr;  // a blank one is refused by initWithMail
  const NameParts names = splitName(name);
  return initWithMail(mail, names.first, names.last, company, nickname, info);
}

AddressPtr AddressModel::initWithMCOAddress(const MCOAddress& address) {
  // The null company and nickname keep the Rare block from being made, so an address from a
  // fetched message stays small.
  return initWithMailName(address.mailbox(), address.displayName(), QString(), QString());
}

namespace {
template <int N>
struct Records {
  // The records sit inside one object, so make_shared places all N of them and the reference count
  // in a single allocation.
  AddressModel items[N];
};
// Makes N records and hands their ownership to `owner`. The type is erased to void, but the shared
// pointer still destroys the full Records<N>, and so each record in it.
template <int N>
AddressModel* makeRecords(std::shared_ptr<void>& owner) {
  auto made = std::make_shared<Records<N>>();
  // Taken before the move below, which leaves `made` null.
  AddressModel* first = made->items;
  owner = std::move(made);
  return first;
}
}  // namespace

AddressBlock::AddressBlock(qsizetype capacity) {
  // A few sizes cover the messages most mail has; more addresses than that are made one by one.
  const qsizetype sizes[] = {1, 2, 3, 4, 6, 8};
  // Without a block capacity_ stays 0, so make() falls through to single records from its first
  // call.
  if (capacity <= 0 || capacity > sizes[std::size(sizes) - 1]) return;
  // Rounds up to the next listed size: 5 takes 6 and 7 takes 8. The search finds a size every
  // time, since larger capacities have returned above.
  capacity_ = *std::find_if(std::begin(sizes), std::end(sizes), [&](qsizetype n) { return n >= capacity; });
  // The cases must match the list of sizes. A new size without its own case would land in the
  // default and get 8 records, whatever capacity_ says.
  switch (capacity_) {
    case 1: records_ = makeRecords<1>(owner_); break;
    case 2: records_ = makeRecords<2>(owner_); break;
    case 3: records_ = makeRecords<3>(owner_); break;
    case 4: records_ = makeRecords<4>(owner_); break;
    case 6: records_ = makeRecords<6>(owner_); break;
    default: records_ = makeRecords<8>(owner_); break;
  }
}

AddressPtr AddressBlock::make(const MCOAddress& address) {
  // Also true at 0 == 0, when the constructor made no block.
  if (used_ == capacity_) return AddressModel::initWithMCOAddress(address);  // more than was counted
  QString canonical = canonicalAddress(address.mailbox());
  if (canonical.isEmpty()) return nullptr;  // as initWithMCOAddress refuses it
  // A slot is taken only after the address has passed, so blank addresses use none up. The counter
  // is a plain number: one block is to be filled by one thread at a time.
  AddressModel& record = records_[used_++];
  record.fillUnshared(std::move(canonical), AddressModel::splitName(address.displayName()));
  // Shares the block's ownership: the block lives while any of its records is held.
  return AddressPtr(owner_, &record);
}

AddressPtr AddressModel::initWithEXMailbox(const EXMailbox& mailbox) {
  return initWithMailName(mailbox.mail, mailbox.name, QString(), QString());
}

// Unlike the constructors that take an address, this refuses only a missing row. A blank address
// is accepted, and the text is not trimmed or lower-cased; isEqualToModel and hash do that when
// they compare.
AddressPtr AddressModel::initWithDictionary(const std::optional<QVariantMap>& row) {
  if (!row) return nullptr;
  auto a = init();
  const QVariantMap& r = *row;
  // A null column counts as a missing one, so the field keeps its initial value.
  auto str = [&](const char* key) -> std::optional<QString> {
    const auto it = r.constFind(QLatin1String(key));
    if (it == r.cend() || it->isNull()) return std::nullopt;
    return it->toString();
  };
  // A value that does not convert to an integer answers nothing, and rank and provider then become
  // 0.
  auto number = [&](const char* key) -> std::optional<qint64> {
    const auto it = r.constFind(QLatin1String(key));
    if (it == r.cend() || it->isNull()) return std::nullopt;
    bool ok = false;
    const qint64 v = it->toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
  };
  // The address tells two cases apart: a row without the column keeps "", while a column holding
  // null makes the address absent.
  if (r.contains(QStringLiteral("mail"))) a->setMail(str("mail"));
  if (auto v = str("firstName")) a->setFirstName(*v);
  if (auto v = str("lastName")) a->setLastName(*v);
  a->setRank(number("rank").value_or(0));
  if (auto v = str("account")) a->setAccountMail(*v);
  if (auto v = str("domain")) a->setDomain(*v);
  a->setProvider(number("provider").value_or(0));
  if (auto v = str("company")) a->setCompany(*v);
  if (auto v = str("nickname")) a->setNickname(*v);
  return a;
}

// Groups and the remembered account are not carried over. The copy has the same accountMail, so
// its own acc() looks the account up when first asked.
AddressPtr AddressModel::copy() const {
  auto a = init();
  a->setMail(mail());
  a->setFirstName(firstName());
  a->setLastName(lastName());
  a->setRank(rank());
  a->setInfo(info());
  a->setCompany(company());
  a->setNickname(nickname());
  a->setProvider(provider());
  a->setAccountMail(accountMail());
  a->setDomain(domain());
  return a;
}

std::shared_ptr<AddressModel> AddressModel::initWithCoder(ArchiveReader& coder) {
  auto a = init();
  if (coder.contains("info")) a->setInfo(coder.decodeData("info"));
  const ArchiveValue mail = coder.decode("mail");
  // Anything but a string, a missing value included, makes the address absent rather than "".
  a->setMail(mail.type() == ArchiveValue::Type::String ? std::optional<QString>(mail.toString()) : std::nullopt);
  a->setFirstName(coder.decodeString("firstName"));
  a->setLastName(coder.decodeString("lastName"));
  a->setAccountMail(coder.decodeString("account"));
  a->setDomain(coder.decodeString("domain"));
  const ArchiveValue rank = coder.decode("rank");
  // A rank that is not a number reads as 0, the value of a fresh record; provider is treated
  // alike.
  a->setRank(rank.isNumber() ? rank.toInt64() : 0);
  const ArchiveValue provider = coder.decode("provider");
  a->setProvider(provider.isNumber() ? provider.toInt64() : 0);
  a->setCompany(coder.decodeString("company"));
  a->setNickname(coder.decodeString("nickname"));
  return a;
}

void AddressModel::encodeWithCoder(ArchiveWriter& coder) const { encodeFields(coder); }

template <class Coder>
void AddressModel::encodeFields(Coder& coder) const {
  // Absent address, names and info write no key at all, while the plain texts and numbers are
  // written even when empty or 0.
  if (auto v = mail()) coder.encode("mail", *v);
  if (auto v = firstName()) coder.encode("firstName", *v);
  if (auto v = lastName()) coder.encode("lastName", *v);
  coder.encodeInt64("rank", rank());
  if (auto v = info()) coder.encode("info", *v);
  coder.encode("account", accountMail());
  coder.encodeInt64("provider", provider());
  coder.encode("domain", domain());
  coder.encode("company", company());
  coder.encode("nickname", nickname());
}
// The template's body is visible only in this source file, so each coder type used elsewhere needs
// its instantiation here, or the program does not link.
template void AddressModel::encodeFields(ArchiveWriter&) const;
template void AddressModel::encodeFields(direct::Fields&) const;

void AddressModel::registerArchiving() {
  // Repeated calls, from several threads too, register the class once.
  static std::once_flag once;
  std::call_once(once, [] { ArchiveRegistry::shared().registerClass<AddressModel>(QStringLiteral("AddressModel")); });
}

AccountPtr AddressModel::acc() {
  // The account is remembered through a weak pointer. Once it is destroyed this answers null and
  // the lookup below runs again.
  if (auto remembered = _acc()) return remembered;
  auto app = ModelServices::get().application;
  if (!app) return nullptr;
  auto found = app->GetModelForMailWithAliases(accountMail());
  // A failed lookup is not remembered, so an account added later is found by the next call.
  if (found) set_acc(found);
  return found;
}

QString AddressModel::fullName() {
  // Absent names are turned into "" on the record itself, which is why asking for the full name is
  // not const.
  if (!firstName()) setFirstName(QString());
  if (!lastName()) setLastName(QString());
  const QString first = firstName().value_or(QString());
  const QString last = lastName().value_or(QString());
  const bool inverted = ModelServices::prefs()->PrefUseInvertedAddresses();
  // "Ann" and "Lee" give "Ann Lee", or "Lee Ann" when the preference inverts names. The trim
  // removes the joining blank when one part is empty.
  return quill::Trim(inverted ? last + QLatin1Char(' ') + first : first + QLatin1Char(' ') + last);
}

// The address stands in when there is no name; with neither, the answer is empty.
QString AddressModel::addressName() {
  const QString name = fullName();
  if (!name.isEmpty()) return name;
  const QString m = mail().value_or(QString());
  return m;
}

QString AddressModel::desc() {
  QString base = fullName();
  // The company takes the place of an empty name. If that is empty too, only the bracketed address
  // remains, and the final trim drops the blank before it.
  if (base.isEmpty()) base = company();
  const QString m = mail().value_or(QString());
  if (!m.isEmpty()) base += QStringLiteral(" <%1>").arg(m);
  return quill::Trim(base);
}

// Built like desc(), but with the address not in angle brackets.
QString AddressModel::plaindesc() {
  QString base = fullName();
  if (base.isEmpty()) base = company();
  const QString m = mail().value_or(QString());
  if (!m.isEmpty()) base += QStringLiteral(" %1").arg(m);
  return quill::Trim(base);
}

QString AddressModel::descOnKey(const QString& key) {
  const QString k = key.toLower();
  // Every text starts with the empty string, so without this an empty key would match each record.
  if (k.isEmpty()) return QString();
  const QString first = firstName().value_or(QString());
  const QString last = lastName().value_or(QString());
  const QString m = mail().value_or(QString());
  QString out;
  // The first match wins, in the order first name, last name, address, and the matching part leads
  // the text. For "Ann" and "Lee" the key "le" gives "Lee Ann" and then the address. No match
  // gives an empty text.
  if (first.toLower().startsWith(k)) {
    out = first;
    if (!last.isEmpty()) out += QLatin1Char(' ') + last;
    out += QLatin1Char(' ') + m;
  } else if (last.toLower().startsWith(k)) {
    out = last;
    if (!first.isEmpty()) out += QLatin1Char(' ') + first;
    out += QLatin1Char(' ') + m;
  } else if (m.toLower().startsWith(k)) {
    out = m + QLatin1Char(' ') + fullName();
  }
  return quill::Trim(out);
}

bool AddressModel::isEqualToModel(const AddressModel& other) const {
  if (this == &other) return true;
  const auto a = mail();
  const auto b = other.mail();
  // Records without an address equal nothing but themselves; two with the address "" do compare
  // equal.
  if (!a || !b) return false;
  return canonicalAddress(*a) == canonicalAddress(*b);
}

// Hashes the same canonical form that isEqualToModel compares, so equal records get equal hashes.
// Change the two together.
std::size_t AddressModel::hash() const {
  const auto m = mail();
  return m ? qHash(canonicalAddress(*m)) : 0;
}

}  // namespace skylark
