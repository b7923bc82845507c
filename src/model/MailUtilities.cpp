// Recipient texts, sender texts, attachment selection and the address menu of a message.
#include "model/MailUtilities.h"

#include "model/RoundedImage.h"


#include "core/Localized.h"
#include "core/LogController.h"
#include "core/QuillString.h"
#include "model/AddressModel.h"
#include "model/AttachmentModel.h"
#include "model/ContactsBook.h"
#include "model/LightModel.h"
#include "model/MenuModel.h"

namespace skylark {

// Turns a message's people and attachments into ready texts, filtered lists and an address menu.
// The record's own getters forward to the static helpers, which read the record afresh on each
// call. JoinRecipients puts a comma and a space after each name, trims the last space and chops
// the last comma, so Ann and Bob give "Ann, Bob"; null entries are skipped, and the check before
// the chop covers a list that gave no text. The menu half builds an item per address, with a
// submenu whose commands reach the message through a weak pointer.
QString MailUtilities::JoinRecipients(const QList<AddressPtr>& list) {
  QString out;
  for (const AddressPtr& a : list) {
    if (!a) continue;
    const QString name = a->addressName();
    // addressName falls back to the address itself, so an empty one means neither exists; the
    // entry then stays empty between its commas.
    out += name + QStringLiteral(", ");
  }
  out = quill::Trim(out);
  if (!out.isEmpty()) out.chop(1);
  return out;
}

QString MailUtilities::GetCC(LightModel& lm) { return JoinRecipients(lm.cc()); }
QString MailUtilities::GetReceiver(LightModel& lm) { return JoinRecipients(lm.to()); }

QString MailUtilities::GetSender(LightModel& lm) {
  const AddressPtr sender = lm.addr();
  return sender ? sender->addressName() : QString();
}

QString MailUtilities::GetMail(LightModel& lm) {
  const AddressPtr sender = lm.addr();
  return sender ? sender->mail().value_or(QString()) : QString();
}

QList<AttachmentPtr> MailUtilities::AttachmentsInternal(bool internal, LightModel& lm, bool includeforbidden) {
  QList<AttachmentPtr> out;
  for (const AttachmentPtr& a : lm.attachments()) {
    if (!a) continue;
    // internalx must equal exactly 1 or 0, so an attachment with another value appears in neither
    // selection.
    if (a->internalx() != (internal ? 1 : 0)) continue;
    if (!includeforbidden && a->isForbidden()) continue;
    out << a;
  }
  return out;
}

// ---- On the record ----

QString LightModel::GetCC() { return MailUtilities::GetCC(*this); }
QString LightModel::GetReceiver() { return MailUtilities::GetReceiver(*this); }
QString LightModel::GetSender() { return MailUtilities::GetSender(*this); }
QString LightModel::GetMail() { return MailUtilities::GetMail(*this); }

QList<AttachmentPtr> LightModel::AttachmentsInternal(bool internal, bool includeforbidden) {
  return MailUtilities::AttachmentsInternal(internal, *this, includeforbidden);
}

MenuModel LightModel::AddressesforMessage() {
  MenuModel menu;
  menu.title = QStringLiteral("AddressesforMessage");
  menu.autoenablesItems = false;
  if (const AddressPtr sender = addr(); sender && !sender->desc().isEmpty()) menu.items << MenuItemForAddress(sender);
  // A separator comes only with a list that has entries, so an empty Cc leaves no doubled line
  // between To and Bcc.
  auto addList = [&](const QList<AddressPtr>& list, const QString& prefix) {
    if (list.isEmpty()) return;
    menu.items << MenuItemModel::separatorItem();
    for (const AddressPtr& a : list) {
      if (a && !a->desc().isEmpty()) menu.items << MenuItemForAddress(a, prefix);
    }
  };
  addList(to(), QStringLiteral("To:"));
  addList(cc(), QStringLiteral("Cc:"));
  addList(bcc(), QStringLiteral("Bcc:"));
  return menu;
}

MenuItemModel LightModel::MenuItemForAddress(const AddressPtr& address, const QString& str) {
  MenuItemModel item;
  if (!address) return item;
  // The prefix "To:" and the description "Ann" give "To: Ann".
  item.title = QStringLiteral("%1 %2").arg(str, address->desc());
  item.representedObject = address;
  if (auto contacts = ModelServices::get().contacts) {
    const QImage icon = contacts->GetIconForMail(address->mail().value_or(QString()));
    if (!icon.isNull()) {
      item.image = RoundedImage(icon, 16, 20);
    }
  }
  auto sub = std::make_shared<MenuModel>();
  sub->title = QStringLiteral("SubAddressMenu");
  // The actions can outlive this call, so they hold the message weakly: a command chosen after the
  // message is gone does nothing, and a menu still held does not keep the message alive.
  // shared_from_this needs the message to be owned by a shared_ptr already.
  std::weak_ptr<LightModel> weak = shared_from_this();
  auto entry = [&](const char* title, const char* actionName, void (LightModel::*action)(const MenuItemModel&)) {
    MenuItemModel it;
    it.title = L(title);
    it.actionName = QString::fromLatin1(actionName);
    it.representedObject = address;
    // Both are captured by value, because the parameters of entry end with each call while the
    // action runs later.
    it.action = [weak, action](const MenuItemModel& chosen) {
      if (auto self = weak.lock()) ((*self).*action)(chosen);
    };
    sub->items << it;
  };
  entry("Copy", "AddressCopy:", &LightModel::AddressCopy);
  entry("New Message", "AddressNewMessage:", &LightModel::AddressNewMessage);
  entry("Add to Contacts", "AddressAddToAddressBook:", &LightModel::AddressAddToAddressBook);
  item.submenu = sub;
  return item;
}

void LightModel::AddressCopy(const MenuItemModel& item) {
  // represented casts without checking the type, so the item must carry an AddressModel, as the
  // submenu entries do. With no object the command ends here, and nothing is copied or tracked.
  const auto address = item.represented<AddressModel>();
  if (!address) return;
  if (auto app = ModelServices::get().application) app->CopyToPasteboard(address->mail().value_or(QString()));
  LogController::sharedcontroller().TrackEventVersionActionAccount(QStringLiteral("Address_AddressCopy"));
}

void LightModel::AddressNewMessage(const MenuItemModel& item) {
  const auto address = item.represented<AddressModel>();
  // Without an application no window opens, yet the event is still tracked.
  if (auto app = ModelServices::get().application) app->NewWindowMessageForAddress(address);
  LogController::sharedcontroller().TrackEventVersionActionAccount(QStringLiteral("Address_AddressNewMessage"));
}

void LightModel::AddressAddToAddressBook(const MenuItemModel& item) {
  const auto address = item.represented<AddressModel>();
  if (!address) return;
  const AccountPtr account = acc();
  // A message without an account passes an empty account address.
  ModelContactsBook::add(ModelServices::get().contacts, {address}, account ? account->mail() : QString());
  LogController::sharedcontroller().TrackEventVersionActionAccount(QStringLiteral("Address_AddressAddToAddressBook"));
}

}  // namespace skylark
