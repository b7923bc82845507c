#include "contacts/store/AddressText.h"

#include <QRegularExpression>

#include "model/AddressModel.h"
#include "model/GroupModel.h"

namespace skylark::AddressText {

QString domainOfMail(const QString& mail) {
  const qsizetype at = mail.indexOf(QLatin1Char('@'));
  if (at < 0) return {};
  const qsizetype next = mail.indexOf(QLatin1Char('@'), at + 1);
  return mail.mid(at + 1, next < 0 ? -1 : next - at - 1);
}

namespace {

bool matches(const AddressSnapshot& s, qsizetype i, QStringView t) {
  using S = AddressSnapshot;
  if (S::holds(s.field(i, S::Mail), t)) return true;
  for (const S::Field f : {S::First, S::Last, S::Full, S::Company, S::Nickname})
    if (S::begins(s.field(i, f), t)) return true;
  return false;
}

}  // namespace

AddressCompletion complete(const AddressSnapshot& snapshot, const QString& text, qsizetype limit) {
  AddressCompletion out;
  // Lower-casing alone, as the typed text is compared: no folding of accents or widths.
  const QString t = AddressSnapshot::lowerCase(text.trimmed());
  if (t.isEmpty()) return out;
  // The records are in rank order already, so the first hits are the best ones.
  for (qsizetype i = 0; i < snapshot.size(); ++i) {
    if (out.addresses.size() >= limit) break;
    if (matches(snapshot, i, t)) out.addresses << snapshot.record(i);
  }
  for (const GroupPtr& g : snapshot.groups()) {
    const AddressList members = g ? g->addresses() : nullptr;
    if (!members || members->isEmpty()) continue;
    if (AddressSnapshot::lowerCase(g->name().value_or(QString())).startsWith(t)) out.groups << g;
  }
  return out;
}

AddressPtr parse(const QString& text, const std::function<AddressPtr(const QString& mail)>& stored) {
  if (text.trimmed().isEmpty()) return nullptr;
  static const QRegularExpression namePart(QStringLiteral("([^>]+)<"));
  static const QRegularExpression mailPart(QStringLiteral("<([^>]+)>"));
  const QRegularExpressionMatch nameMatch = namePart.match(text);
  const QString name = nameMatch.hasMatch() ? nameMatch.captured(1) : QString();
  const QRegularExpressionMatch mailMatch = mailPart.match(text);
  const QString mail = mailMatch.hasMatch() ? mailMatch.captured(1) : QString();
  AddressPtr result;
  if (!mail.isEmpty()) {
    // Looked up exactly as typed: a mail in other letter cases is not the stored one.
    result = stored ? stored(mail) : nullptr;
    if (!result) result = AddressModel::initWithMailName(mail, name);
  }
  if (!result) result = AddressModel::initWithMailName(text, name);
  return result;
}

}  // namespace skylark::AddressText
