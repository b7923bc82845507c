#include "app/root/ContactsBuilder.h"

#include "accounts/AccountServices.h"
#include "composer/AddressIndex.h"
#include "composer/CompletionController.h"
#include "composer/RecipientWriter.h"
#include "contacts/sources/VCardFolder.h"
#include "contacts/sources/VCardFolderWatcher.h"
#include "contacts/store/AddressStore.h"
#include "core/LogSink.h"
#include "platform/directory/LdapDirectory.h"
#include "platform/foundation/DataFolder.h"
#include "platform/mail/TlsVerifier.h"

namespace skylark {

ContactParts buildContacts() {
  ContactParts c;
  // Until its load is published the store answers from an empty snapshot.
  const QString folder = DataFolder::path(DataFolder::Subfolder::Addresses);
  // The system contacts: the user's own vCard folder, read at each import.
  c.contactsFolder = std::make_shared<VCardFolder>([folder] { return VCardFolder::defaultFolder(folder); });
  AddressStore::Options options;
  options.folder = folder;
  options.earlierPermissionsFolder = DataFolder::root();
  options.sources = [source = std::weak_ptr<VCardFolder>(c.contactsFolder)] {
    QList<std::shared_ptr<ContactsSource>> sources;
    if (auto s = source.lock()) sources << s;
    return sources;
  };
  options.contactsWriter = [writer = std::weak_ptr<VCardFolder>(c.contactsFolder)]() -> std::shared_ptr<ContactsWriter> { return writer.lock(); };
  c.addresses = AddressStore::open(std::move(options));
  // A change in the folder (a card edited, a sync program's burst) is imported a second later.
  c.contactsWatcher = std::make_shared<VCardFolderWatcher>(VCardFolder::defaultFolder(folder),
                                                           [store = std::weak_ptr<AddressStore>(c.addresses)] {
                                                             if (auto s = store.lock()) s->SynchAddressesGroups();
                                                           });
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
