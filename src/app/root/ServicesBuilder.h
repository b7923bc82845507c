// The root's stage for the outside services and the custom sounds: the Services pane's list with
// its clients (the directory's linked state; a named stand-in for each service this edition does
// not carry) and the one list of custom sounds that the rules' menus and the Sounds sheet share.
#pragma once

#include <functional>
#include <memory>

#include "settings/prefs/DirectoryBox.h"

namespace skylark {

class CardDavLink;
class ConfigServicesController;
class CustomSoundsController;
class LdapDirectory;
class SecretStore;
struct CloudLinksParts;

struct ServicesParts {
  std::shared_ptr<ConfigServicesController> services;
  std::shared_ptr<CustomSoundsController> customSounds;
  std::weak_ptr<LdapDirectory> linkedDirectory;
};

// The directory's state is read at once and announced; the WebDAV row signs in through the
// cloud links' server, the CardDAV row through the contacts' CardDAV link; the sounds' folder is
// listed off the main thread.
ServicesParts buildServices(const std::shared_ptr<LdapDirectory>& directory, const CloudLinksParts& cloud,
                            const std::shared_ptr<CardDavLink>& cardDav = nullptr);
// Whether a directory is linked, read again (on the directory's queue), then every row that shows
// it told. Main thread.
void announceDirectoryLink(const std::weak_ptr<LdapDirectory>& directory);
// The directory box's ports over the directory and the secret store (null: the program's, read
// at each use): the stored values read off the main thread, a sign-in that stores only after the
// bind, a sign-out that deletes the items; the Services rows are told after each change.
DirectoryBoxPorts directoryBoxPorts(const std::weak_ptr<LdapDirectory>& directory,
                                    std::function<std::shared_ptr<SecretStore>()> secrets = {});

}  // namespace skylark
