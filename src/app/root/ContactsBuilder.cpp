#include "app/root/ContactsBuilder.h"

#include "accounts/AccountServices.h"
#include "composer/AddressIndex.h"
#include "composer/CompletionController.h"
#include "composer/RecipientWriter.h"
#include "contacts/store/AddressStore.h"
#include "core/LogSink.h"
#include "platform/directory/LdapDirectory.h"
#include "platform/foundation/DataFolder.h"
#include "platform/mail/TlsVerifier.h"

namespace skylark {

ContactParts buildContacts() {
  ContactParts c;
  // Until its load is published the store answers from an empty snapshot.
  c.addresses = AddressStore::open({DataFolder::path(DataFolder::Subfolder::Addresses), {}, nullptr, 1000, DataFolder::root()});
  if (const Error opened = c.addresses->openError(); !opened.ok())
    SystemLog(kLogWordError, QStringLiteral("The address store: %1").arg(opened.description));
  c.contacts = c.addresses;
  c.recipientHooks = std::make_shared<NoRecipientHooks>();
  c.addressIndex = AddressIndexKeeper::start(c.addresses);
  // The directory's settings are the secret store's items, read on its own queue; the server's
  // certificate is checked against the trust the mail servers' are.
  c.ldap = LdapDirectory::create([] {
    LdapSettings::Loaded loaded = LdapSettings::load(*AccountServices::shared()->secrets);
    loaded.settings.caFile = TlsVerifier::additionalCaFile();
    return loaded;
  });
  c.ldapDirectory = c.ldap;
  return c;
}

void buildExchangeDirectory(ContactParts& contacts) { contacts.exchangeDirectory = std::make_shared<NoExchangeDirectory>(); }

}  // namespace skylark
