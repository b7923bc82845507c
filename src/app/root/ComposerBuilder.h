// The composers' side of the build: one body editor kept warm (warmed after the start), and the
// document maker every new window comes from, with the composer's ports (the outbox's draft face,
// the contacts, completion and the directories, the server files are shared through as links)
// and the other windows it opens; the body editors' pages are of the root's web profile.
#pragma once

#include <memory>

namespace skylark {

class AppAddressBook;
class AppGal;
class AppHistoryWindow;
class AppLogic;
class AppLogWindow;
class AppActivityWindow;
class AppPluginsWindow;
class PluginComposerHooks;
class SLPluginManager;
class AppRulesWindow;
class AppWindowService;
class MailWebProfile;
class SpareEditor;
struct CloudLinksParts;
struct ContactParts;
struct OutboxParts;

struct ComposerParts {
  std::shared_ptr<SpareEditor> spareEditor;
};

struct ComposerWindows {
  std::shared_ptr<AppRulesWindow> rules;
  std::shared_ptr<AppAddressBook> addressBook;
  std::shared_ptr<AppHistoryWindow> history;
  std::shared_ptr<AppPluginsWindow> plugins;
  std::shared_ptr<AppGal> gal;
  std::shared_ptr<AppLogWindow> log;
  std::shared_ptr<AppActivityWindow> activity;
  // The plug-ins that see a new composer's body.
  std::weak_ptr<SLPluginManager> pluginManager;
  // The header's plug-in menu and switches.
  std::shared_ptr<PluginComposerHooks> pluginComposer;
};

ComposerParts buildComposer(const std::weak_ptr<AppLogic>& logic, const std::shared_ptr<AppWindowService>& windows,
                            const OutboxParts& outbox, const ContactParts& contacts, const ComposerWindows& others,
                            const CloudLinksParts& cloud, const std::shared_ptr<MailWebProfile>& web);

}  // namespace skylark
