// Contact groups: defaults, stored and archived forms, texts, membership and copying.
#include "model/GroupModel.h"

#include <mutex>

#include "model/AddressModel.h"
#include "platform/foundation/ArchiveReader.h"
#include "platform/foundation/ArchiveRegistry.h"
#include "platform/foundation/ArchiveWriter.h"
#include "platform/foundation/KeyedArchive.h"

namespace skylark {

namespace {

// Converts contact groups to and from two stored forms. A database row keeps idx and name as
// columns and the other fields in an archive, written by Data and read by initWithDictionary; the
// coder pair handles all the fields as one object. Both forms share these helpers for the member
// list. An absent field and an empty one are different states, and the two readers treat missing
// keys differently.
ArchiveValue membersValue(const QList<AddressPtr>& list) {
  QList<ArchiveValue> items;
  for (const AddressPtr& a : list) {
    if (a) items << ArchiveValue(a);
  }
  return ArchiveValue::array(items, true);
}

AddressList membersFrom(const ArchiveValue& value) {
  // A value that is not a list gives null, not an empty list, so callers can tell absent members
  // from none.
  if (!value.items()) return nullptr;
  auto list = std::make_shared<QList<AddressPtr>>();
  for (const ArchiveValue& item : *value.items()) {
    // Items that are not addresses are skipped, so one odd entry does not lose the rest.
    if (auto a = item.objectAs<AddressModel>()) list->append(a);
  }
  return list;
}

std::optional<QString> stringOf(const ArchiveValue& v) {
  if (v.type() != ArchiveValue::Type::String) return std::nullopt;
  return v.toString();
}

}  // namespace

// A new group has every field set, to empty texts, an empty list and 0, so it writes all its keys
// until a setter clears one.
GroupModel::GroupModel()
    : idx_(QString()), name_(QString()), type_(QString()), addresses_(std::make_shared<QList<AddressPtr>>()),
      providerGroup_(0) {}

std::shared_ptr<GroupModel> GroupModel::initWithDictionary(const QVariantMap& row) {
  // Archived members can be rebuilt only once their class is registered, so this must come before
  // unarchive.
  registerArchiving();
  auto g = init();
  if (const auto it = row.constFind(QStringLiteral("idx")); it != row.cend()) g->setIdx(it->toString());
  if (const auto it = row.constFind(QStringLiteral("name")); it != row.cend()) g->setName(it->toString());
  const auto infox = row.constFind(QStringLiteral("infox"));
  // A missing, null or non-binary column, like an archive that fails to open, leaves the defaults
  // in place for the archived fields.
  if (infox != row.cend() && !infox->isNull() && infox->typeId() == QMetaType::QByteArray) {
    const Unarchived u = KeyedArchive::unarchive(infox->toByteArray());
    if (u.ok() && u.value.entries()) {
      const ArchiveDictionary& d = *u.value.entries();
      if (const ArchiveValue* v = d.find(ArchiveValue("addresses"))) {
        if (auto members = membersFrom(*v)) g->setAddresses(members);
      }
      // A missing key keeps the empty default, but a key whose value is not a text makes the type
      // absent.
      if (const ArchiveValue* v = d.find(ArchiveValue("type"))) g->setType(stringOf(*v));
      if (const ArchiveValue* v = d.find(ArchiveValue("providerGroup")); v && v->isNumber()) g->setProviderGroup(v->toInt64());
    }
  }
  return g;
}

// Only set fields are written. The idx and name are left out, as they have columns of their own in
// the row.
QByteArray GroupModel::Data() const {
  registerArchiving();
  ArchiveDictionary d;
  if (const auto v = type()) d.append(ArchiveValue("type"), ArchiveValue(*v));
  if (const AddressList v = addresses()) d.append(ArchiveValue("addresses"), membersValue(*v));
  if (const auto v = providerGroup()) d.append(ArchiveValue("providerGroup"), ArchiveValue(*v));
  return KeyedArchive::archive(ArchiveValue::dictionary(std::move(d), true));
}

QString GroupModel::desc() const {
  const QString n = name().value_or(QString());
  // An absent source counts as 0 and shows the name alone. With source 2, "Team" with three
  // members reads "Team (3)".
  if (providerGroup().value_or(0) < 1) return n;
  const AddressList members = addresses();
  return QStringLiteral("%1 (%2)").arg(n).arg(members ? members->size() : 0);
}

QString GroupModel::description() const {
  const AddressList members = addresses();
  return QStringLiteral("%1 %2 %3").arg(name().value_or(QString())).arg(members ? members->size() : 0).arg(providerGroup().value_or(0));
}

bool GroupModel::HasAddress(const AddressPtr& address) const {
  const AddressList members = addresses();
  if (!address || !members) return false;
  for (const AddressPtr& a : *members) {
    // Members are compared by value through isEqualToModel, so a separate object for the same
    // address also matches.
    if (a && a->isEqualToModel(*address)) return true;
  }
  return false;
}

std::shared_ptr<GroupModel> GroupModel::copy() const {
  auto g = init();
  g->setIdx(idx());
  g->setName(name());
  g->setType(type());
  g->setProviderGroup(providerGroup());
  // Both groups now point at one list: a member appended through either shows in both, while a
  // later setAddresses on one leaves the other alone.
  g->setAddresses(addresses());
  return g;
}

std::shared_ptr<GroupModel> GroupModel::initWithCoder(ArchiveReader& coder) {
  auto g = std::make_shared<GroupModel>();
  // Each field is assigned whatever was decoded, so a missing key replaces the constructor's
  // default with an absent value, unlike in initWithDictionary.
  g->setIdx(stringOf(coder.decode("idx")));
  g->setName(stringOf(coder.decode("name")));
  g->setType(stringOf(coder.decode("type")));
  g->setAddresses(membersFrom(coder.decode("addresses")));
  const ArchiveValue provider = coder.decode("providerGroup");
  g->setProviderGroup(provider.isNumber() ? std::optional<qint64>(provider.toInt64()) : std::nullopt);
  return g;
}

void GroupModel::encodeWithCoder(ArchiveWriter& coder) const {
  if (const auto v = idx()) coder.encode("idx", *v);
  if (const auto v = name()) coder.encode("name", *v);
  if (const auto v = type()) coder.encode("type", *v);
  if (const AddressList v = addresses()) coder.encode("addresses", membersValue(*v));
  if (const auto v = providerGroup()) coder.encodeInt64("providerGroup", *v);
}

void GroupModel::registerArchiving() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Groups hold addresses, so reading a group needs this class registered too. The once flag
    // makes repeated calls harmless.
    AddressModel::registerArchiving();
    ArchiveRegistry::shared().registerClass<GroupModel>(QStringLiteral("GroupModel"));
  });
}

}  // namespace skylark
