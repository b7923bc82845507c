// The build's first stage: the address store and what completes addresses over it (the index,
// the linked directory server, the Exchange lists' stand-in) and the composers' recipient hook.
#pragma once

#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

class QTimer;

namespace skylark {

class AddressIndexKeeper;
class AddressStore;
class CardDavLink;
class CardDavLinks;
struct CardDavBooksPorts;
class DirectorySearchPort;
class EdsBook;
class EdsWorker;
class ExchangeContactsSources;
class ExchangeNameSearch;
class GooglePeopleSources;
class LdapDirectory;
class ModelContacts;
class RecipientHooks;
class Unbuilt;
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
  // The CardDAV servers the user linked, their books synced into the folder's "carddav-…"
  // subfolders at the start and by the timer, every 30 minutes; the first server's link is the
  // one the Apps pane's box shows.
  std::shared_ptr<CardDavLinks> cardDavLinks;
  std::shared_ptr<CardDavLink> cardDav;
  std::shared_ptr<QTimer> cardDavTimer;
  // The desktop's address books and calendars: one worker for the contacts and the calendar items.
  std::shared_ptr<EdsWorker> eds;
  // GNOME Contacts as the store's second system source; a named stand-in in a build without it.
  std::shared_ptr<EdsBook> desktopContacts;
  std::shared_ptr<Unbuilt> desktopContactsStandIn;
  // The Google contacts of the Gmail accounts, one source an address, read at each import.
  std::shared_ptr<GooglePeopleSources> googlePeople;
  // The Exchange accounts' contacts and distribution lists, after the Google contacts.
  std::shared_ptr<ExchangeContactsSources> exchangeContacts;
  std::shared_ptr<void> googleAllowed;  // imports them once an account's owner allowed them
  // Completion for every composer: the index over the address store, and the directories.
  std::shared_ptr<AddressIndexKeeper> addressIndex;
  // The directory server the user linked (the stored settings), searched for completion.
  std::shared_ptr<LdapDirectory> ldap;
  std::shared_ptr<DirectorySearchPort> ldapDirectory;
  std::shared_ptr<DirectorySearchPort> exchangeDirectory;
  // The same, as the global address list's stage gives it the accounts' directories.
  std::shared_ptr<ExchangeNameSearch> exchangeNames;
};

// The address store opens now and loads on its own queue; the Exchange accounts' name search is
// made by buildExchangeDirectory, after the outside services that read the directory's state.
ContactParts buildContacts();

// Where the system contacts come from, as the Advanced pane's pop-up chose (kept in the user
// defaults): the contacts folder, GNOME Contacts, or both (the default). "Add to Contacts" writes
// to GNOME Contacts when it alone is chosen, else to the contacts folder.
enum class ContactSources { Folder = 0, Desktop = 1, Both = 2 };
ContactSources contactSources();
void setContactSources(ContactSources sources);
// The contacts folder: the one the user chose (a setting of the user defaults), else the folder
// "Contacts" in the Addresses folder. Any thread.
QString contactsFolder();
// Keeps `folder` as the contacts folder ("" the default one); false when it is not a folder.
bool setContactsFolder(const QString& folder);
void buildExchangeDirectory(ContactParts& contacts);
// The avatar menu's Google candidates: for each enabled Gmail account that imports its contacts,
// the photo its Google contacts already hold for the address (no network), under its address.
std::function<QList<std::pair<QString, QImage>>(const QString& address)> googlePictureCandidates(
    const std::shared_ptr<GooglePeopleSources>& registry);

// The Advanced pane's "CardDAV books:" row over the user's CardDAV servers.
CardDavBooksPorts cardDavBooksPorts(const std::weak_ptr<CardDavLinks>& links);

}  // namespace skylark
