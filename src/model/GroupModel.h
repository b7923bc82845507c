// A named group of addresses (a Contacts group, a Google group, an Exchange distribution list or
// one made in an address field), with its stored row form and its archived form.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <optional>

#include "core/LockedValue.h"
#include "model/ModelServices.h"
#include "platform/foundation/ArchiveValue.h"

namespace skylark {

class ArchiveReader;
class ArchiveWriter;

using AddressList = std::shared_ptr<QList<AddressPtr>>;  // shared by copies, as the member array is

class GroupModel final : public Archivable {
 public:
  GroupModel();
  static std::shared_ptr<GroupModel> init() { return std::make_shared<GroupModel>(); }
  // A stored row: "idx", "name" and the "infox" archive ("type", "addresses", "providerGroup").
  static std::shared_ptr<GroupModel> initWithDictionary(const QVariantMap& row);
  QByteArray Data() const;  // the infox archive
  QString desc() const;
  QString description() const;
  bool HasAddress(const AddressPtr& address) const;
  // Same idx, name, type and source; the member array itself is shared.
  std::shared_ptr<GroupModel> copy() const;
  bool isEqualToGroup(const GroupModel& other) const {
    return this == &other || idx().value_or(QString()) == other.idx().value_or(QString());
  }

  // Archived form: "idx", "name", "type", "addresses", "providerGroup", each only when set; a
  // missing key leaves its field absent.
  static std::shared_ptr<GroupModel> initWithCoder(ArchiveReader& coder);
  void encodeWithCoder(ArchiveWriter& coder) const override;
  QString archiveClassName() const override { return QStringLiteral("GroupModel"); }
  static void registerArchiving();

  std::optional<QString> idx() const { return idx_.get(); }
  void setIdx(const std::optional<QString>& v) { idx_.set(v); }
  std::optional<QString> name() const { return name_.get(); }
  void setName(const std::optional<QString>& v) { name_.set(v); }
  std::optional<QString> type() const { return type_.get(); }
  void setType(const std::optional<QString>& v) { type_.set(v); }
  AddressList addresses() const { return addresses_.get(); }  // null when absent
  void setAddresses(AddressList v) { addresses_.set(std::move(v)); }
  std::optional<qint64> providerGroup() const { return providerGroup_.get(); }
  void setProviderGroup(std::optional<qint64> v) { providerGroup_.set(v); }

 private:
  LockedValue<std::optional<QString>> idx_, name_, type_;
  LockedValue<AddressList> addresses_;
  LockedValue<std::optional<qint64>> providerGroup_;
};

}  // namespace skylark
