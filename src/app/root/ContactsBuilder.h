// The build's first stage: the address store and what completes addresses over it (the index,
// the linked directory server, the Exchange lists' stand-in) and the composers' recipient hook.
#pragma once

#include <memory>

namespace skylark {

class AddressIndexKeeper;
class AddressStore;
class DirectorySearchPort;
class LdapDirectory;
class ModelContacts;
class RecipientHooks;
class VCardFolder;
class VCardFolderWatcher;

struct ContactParts {
  std::shared_ptr<AddressStore> addresses;
  // The address store's port, one for the records and the composers.
  std::shared_ptr<ModelContacts> contacts;
  std::shared_ptr<RecipientHooks> recipientHooks;
  // The user's vCard folder, the store's system contacts.
  std::shared_ptr<VCardFolder> contactsFolder;
  std::shared_ptr<VCardFolderWatcher> contactsWatcher;  // imports the folder a second after it changed
  // Completion for every composer: the index over the address store, and the directories.
  std::shared_ptr<AddressIndexKeeper> addressIndex;
  // The directory server the user linked (the stored settings), searched for completion.
  std::shared_ptr<LdapDirectory> ldap;
  std::shared_ptr<DirectorySearchPort> ldapDirectory;
  std::shared_ptr<DirectorySearchPort> exchangeDirectory;
};

// The address store opens now and loads on its own queue; the Exchange lists' stand-in is made
// by buildExchangeDirectory, after the outside services that read the directory's state.
ContactParts buildContacts();
void buildExchangeDirectory(ContactParts& contacts);

}  // namespace skylark
