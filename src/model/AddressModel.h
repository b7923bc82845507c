// One e-mail address with its owner's name parts and what the address store knows of it; the
// senders and recipients of messages, address tokens, address-store entries and group members.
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
class MCOAddress;
class GroupModel;

struct EXMailbox {  // an Exchange mailbox: what the address record reads, and its kind
  QString name, mail;
  QString type, routingType;  // "Mailbox", "PublicDL", "PrivateDL", ...; "SMTP", "EX"
};

// Records may be made alone or together in an AddressBlock (held through the block's ownership),
// so a record never asks for a pointer to itself.
class AddressModel final : public Archivable {
 public:
  // Written out, so that making one does not clear the whole object before every member is set
  // by its own initializer (make_shared would zero a defaulted one first).
  AddressModel() {}
  ~AddressModel() override { delete rare_.load(std::memory_order_relaxed); }
  // "" as address, names, domain, company and nickname; rank and provider 0; no groups, info, account.
  static AddressPtr init();
  // The constructors that take an address answer nothing for an address that is missing or blank.
  // The address is stored trimmed and lower-cased.
  static AddressPtr initWithMail(const std::optional<QString>& mail, const std::optional<QString>& firstName,
                                 const std::optional<QString>& lastName, const std::optional<QString>& company,
                                 const std::optional<QString>& nickname, const std::optional<QByteArray>& info);
  // The display name is split into first and last name.
  static AddressPtr initWithMailName(const std::optional<QString>& mail, const std::optional<QString>& name,
                                     const std::optional<QString>& company = QString(),
                                     const std::optional<QString>& nickname = QString(),
                                     const std::optional<QByteArray>& info = std::nullopt);
  static AddressPtr initWithMCOAddress(const MCOAddress& address);
  static AddressPtr initWithEXMailbox(const EXMailbox& mailbox);
  // A row of the address store, taken as stored.
  static AddressPtr initWithDictionary(const std::optional<QVariantMap>& row);
  AddressPtr copy() const;

  // Archiving: "mail", "firstName", "lastName", "rank", "info", "account", "provider", "domain",
  // "company", "nickname".
  static std::shared_ptr<AddressModel> initWithCoder(ArchiveReader& coder);
  void encodeWithCoder(ArchiveWriter& coder) const override;
  // The fields in archive order, for the general coder and the store's direct writer alike.
  template <class Coder>
  void encodeFields(Coder& coder) const;
  static constexpr QLatin1StringView kArchiveClassName{"AddressModel"};
  QString archiveClassName() const override { return kArchiveClassName; }
  static void registerArchiving();

  // Queries.
  AccountPtr acc();
  QString fullName();
  QString addressName();
  QString desc();
  QString description() { return desc(); }
  QString plaindesc();
  QString descOnKey(const QString& key);
  bool isEqualToModel(const AddressModel& other) const;
  bool isEqualToModel(const AddressPtr& other) const { return other && isEqualToModel(*other); }
  std::size_t hash() const;  // of the lower-cased trimmed address

  // Fields (nothing = absent).
  std::optional<QString> mail() const { return mail_.get(); }
  void setMail(const std::optional<QString>& v) { mail_.set(v); }
  std::optional<QString> firstName() const { return firstName_.get(); }
  void setFirstName(const std::optional<QString>& v) { firstName_.set(v); }
  std::optional<QString> lastName() const { return lastName_.get(); }
  void setLastName(const std::optional<QString>& v) { lastName_.set(v); }
  qint64 rank() const { return rank_; }
  void setRank(qint64 v) { rank_ = v; }
  std::optional<QByteArray> info() const {
    const Rare* r = rare_.load(std::memory_order_acquire);
    return r ? r->info.get() : std::nullopt;
  }
  void setInfo(const std::optional<QByteArray>& v) {
    if (v || rare_.load(std::memory_order_acquire)) rare().info.set(v);
  }
  qint64 provider() const { return provider_; }
  void setProvider(qint64 v) { provider_ = v; }
  QString accountMail() const { return rareText(&Rare::accountMail); }
  void setAccountMail(const QString& v) { setRareText(&Rare::accountMail, v); }
  QList<std::shared_ptr<GroupModel>> groups() const {
    const Rare* r = rare_.load(std::memory_order_acquire);
    return r ? r->groups.get() : QList<std::shared_ptr<GroupModel>>();
  }
  void setGroups(const QList<std::shared_ptr<GroupModel>>& v) {
    if (!v.isEmpty() || rare_.load(std::memory_order_acquire)) rare().groups.set(v);
  }
  AccountPtr _acc() const {
    const Rare* r = rare_.load(std::memory_order_acquire);
    return r ? r->acc.get().lock() : nullptr;
  }
  void set_acc(const AccountPtr& v) {
    if (v || rare_.load(std::memory_order_acquire)) rare().acc.set(v);
  }
  QString company() const { return rareText(&Rare::company); }
  void setCompany(const QString& v) { setRareText(&Rare::company, v); }
  QString domain() const { return rareText(&Rare::domain); }
  void setDomain(const QString& v) { setRareText(&Rare::domain, v); }
  QString nickname() const { return rareText(&Rare::nickname); }
  void setNickname(const QString& v) { setRareText(&Rare::nickname, v); }

 private:
  friend class AddressBlock;
  struct NameParts {
    std::optional<QString> first, last;
  };
  static NameParts splitName(const std::optional<QString>& name);
  // The address fields of a record that no other thread can reach yet.
  void fillUnshared(QString canonicalMail, NameParts names);

  // What most addresses of a message never carry (they come from the address store): kept apart
  // and made on the first value set, so the many addresses of fetched mail stay small.
  struct Rare {
    LockedValue<std::optional<QByteArray>> info;
    LockedValue<QString> accountMail, company, domain, nickname;
    LockedValue<QList<std::shared_ptr<GroupModel>>> groups;
    LockedValue<std::weak_ptr<ModelAccount>> acc;
  };
  Rare& rare() {
    Rare* r = rare_.load(std::memory_order_acquire);
    if (r) return *r;
    auto* made = new Rare;
    if (rare_.compare_exchange_strong(r, made, std::memory_order_acq_rel)) return *made;
    delete made;  // another thread made it first: `r` holds that one
    return *r;
  }
  QString rareText(LockedValue<QString> Rare::*field) const {
    const Rare* r = rare_.load(std::memory_order_acquire);
    return r ? (r->*field).get() : QString();
  }
  // A null text is what a missing block answers already.
  void setRareText(LockedValue<QString> Rare::*field, const QString& v) {
    if (!v.isNull() || rare_.load(std::memory_order_acquire)) (rare().*field).set(v);
  }

  LockedValue<std::optional<QString>> mail_{QString()}, firstName_{QString()}, lastName_{QString()};
  std::atomic<qint64> rank_{0}, provider_{0};
  std::atomic<Rare*> rare_{nullptr};
};

// The records of a message's addresses made together: one allocation for all of them, which lives
// while any of its records is held. Made for the number of addresses that will be offered; each
// make() answers what AddressModel::initWithMCOAddress would (nothing for a blank address).
class AddressBlock {
 public:
  explicit AddressBlock(qsizetype capacity);
  AddressPtr make(const MCOAddress& address);

 private:
  std::shared_ptr<void> owner_;
  AddressModel* records_ = nullptr;
  qsizetype used_ = 0, capacity_ = 0;
};

}  // namespace skylark
