/*
 * Makes the spare body editor and gives the window service a document maker, whose callbacks
 * supply new composers with their ports and open the other windows. The logic, the link services
 * and the owners of those windows are held weakly and locked at each call, so a part that has gone
 * yields null, nothing or a refusal. Contacts, completion and the web profile are captured when
 * the maker is built and go into every composer's ports. The caller has to keep the returned
 * parts, as the maker only watches the spare editor.
 */
#include "app/root/ComposerBuilder.h"

#include "app/root/BuildGal.h"
#include "app/root/CloudLinksBuilder.h"

#include "app/services/AppAddressBook.h"
#include "app/outbox/AppComposerPorts.h"
#include "app/window/AppDocuments.h"
#include "app/services/AppHistoryWindow.h"
#include "app/services/AppActivityWindow.h"
#include "app/services/AppLogWindow.h"
#include "app/services/AppPluginComposer.h"
#include "app/services/AppPluginRender.h"
#include "app/services/AppPluginsWindow.h"
#include "app/window/AppLogic.h"
#include "platform/ui/KWindow.h"
#include "app/outbox/AppOutbox.h"
#include "app/services/AppRulesWindow.h"
#include "app/outbox/AppUndoSend.h"
#include "app/window/AppWindowService.h"
#include "app/window/LogicConversation.h"
#include "app/logic/MessageCommands.h"
#include "app/root/ContactsBuilder.h"
#include "app/root/OutboxBuilder.h"
#include "composer/AddressIndex.h"
#include "composer/CompletionController.h"
#include "composer/RecipientWriter.h"
#include "composer/view/SpareEditor.h"
#include "contacts/store/AddressStore.h"
#include "platform/foundation/DataFolder.h"
#include "services/cloud/BoxLink.h"
#include "services/cloud/CloudAppLink.h"
#include "services/cloud/DropboxLink.h"
#include "services/cloud/GoogleDriveLink.h"
#include "services/cloud/DroplrLink.h"
#include "services/cloud/FileServerLink.h"
#include "services/cloud/WebDavLink.h"
#include "rules/model/RulesModel.h"

namespace skylark {

// The contact parts are copied into the callbacks here, so whatever fills them must run first: an
// Exchange directory set on the struct after this call would not reach the composers.
ComposerParts buildComposer(const std::weak_ptr<AppLogic>& weak, const std::shared_ptr<AppWindowService>& windows,
                            const OutboxParts& outbox, const ContactParts& contacts, const ComposerWindows& others,
                            const CloudLinksParts& cloud, const std::shared_ptr<MailWebProfile>& web) {
  ComposerParts parts;
  // Made ahead of the document maker, because one of the callbacks below takes a weak reference to
  // it.
  parts.spareEditor = std::make_shared<SpareEditor>(web);
  // The callbacks are matched to the ports by position. Seven of them share one signature, taking
  // an Error pointer and returning a window, so swapping two would still compile and open the
  // wrong window.
  windows->setDocumentMaker(std::make_shared<AppDocuments>(AppDocuments::Ports{
      [weak]() -> std::shared_ptr<BodyLayoutController> {
        const auto self = weak.lock();
        const auto conversation = self ? self->logicConversation() : nullptr;
        return conversation ? conversation->documentController() : nullptr;
      },
      [weak](const LightModelPtr& m) -> std::optional<QByteArray> {
        const auto self = weak.lock();
        return self ? self->messageCommands().rawMessage(m) : std::nullopt;
      },
      nullptr,
      [weak, archive = outbox.archive, outbox = std::make_shared<AppComposerOutbox>(outbox.outbox), contacts = contacts.contacts,
       hooks = contacts.recipientHooks, addresses = std::shared_ptr<AddressCompletionSource>(contacts.addresses),
       index = contacts.addressIndex, ldap = contacts.ldapDirectory, exchange = contacts.exchangeDirectory,
       webDav = std::weak_ptr<cloud::WebDavLink>(cloud.webDav), fileServer = std::weak_ptr<cloud::FileServerLink>(cloud.fileServer),
       cloudApp = std::weak_ptr<cloud::CloudAppLink>(cloud.cloudApp), droplr = std::weak_ptr<cloud::DroplrLink>(cloud.droplr),
       dropbox = std::weak_ptr<cloud::DropboxLink>(cloud.dropbox), drive = std::weak_ptr<cloud::GoogleDriveLink>(cloud.googleDrive),
       box = std::weak_ptr<cloud::BoxLink>(cloud.box), web, pluginManager = others.pluginManager,
       pluginComposer = others.pluginComposer] {
        // The base ports come first and the lines below fill in or replace fields, so this call
        // has to stay on top. It runs for each request for ports, while the outbox adapter passed
        // in was made once and is shared by all of them.
        ComposerController::Ports p = composerPortsFor(weak, outbox, archive);
        p.web = web;
        p.contacts = contacts;
        p.recipientHooks = hooks;
        p.pluginBody = [pluginManager](qint64 type, const QString& html, std::function<void(std::optional<QString>)> done) {
          PluginMessageRender::renderComposer(pluginManager, type, html, std::move(done));
        };
        // Without plug-in hooks the field stays as the base ports left it.
        if (pluginComposer) p.plugins = PluginComposerHooks::portsFor(pluginComposer);
        p.addresses = addresses;
        p.completion = index;
        p.directories = {ldap, exchange};
        // Files shared as links go through any linked service the user picks: the WebDAV or
        // Nextcloud server the Services pane linked first, then the user's own file server,
        // CloudApp, Droplr, Dropbox, Google Drive and Box.
        p.linkServices = [webDav, fileServer, cloudApp, droplr, dropbox, drive, box] {
          QList<std::shared_ptr<cloud::CloudClient>> linked;
          // Skips a null client, so the list holds only usable entries. With WebDAV linked,
          // Dropbox giving a client and the others giving none, the result is WebDAV, then
          // Dropbox.
          const auto add = [&linked](std::shared_ptr<cloud::CloudClient> client) {
            if (client) linked << std::move(client);
          };
          if (const auto link = webDav.lock(); link && link->linked()) add(link->client());
          if (const auto server = fileServer.lock(); server && server->linked()) add(server->client());
          if (const auto account = cloudApp.lock(); account && account->linked()) add(account->client());
          // From here on there is no separate linked check: whether the service is listed rests on
          // its client being null or not.
          if (const auto drops = droplr.lock()) add(drops->client());
          if (const auto account = dropbox.lock()) add(account->client());
          if (const auto account = drive.lock()) add(account->client());
          if (const auto account = box.lock()) add(account->client());
          return linked;
        };
        p.tmpFolder = DataFolder::path(DataFolder::Subfolder::Tmp);
        // A quote's remote images as its message's reading page decides them, as printing does.
        p.remoteContentAllowed = [weak](const LightModelPtr& message, const QString& senderMail) {
          const auto self = weak.lock();
          // With the logic gone or no message given, the answer is no, so remote images stay
          // blocked.
          return self && message && self->remoteContentAllowedFor(message, senderMail);
        };
        return p;
      },
      [rulesWindow = std::weak_ptr<AppRulesWindow>(others.rules)](Error* error) -> KWindow* {
        const auto parts = rulesWindow.lock();
        // A null window from this path leaves the error untouched, so a caller has to test the
        // window as well as the error. The other window callbacks below behave the same.
        return parts ? parts->makeWindow(error) : nullptr;
      },
      [book = std::weak_ptr<AppAddressBook>(others.addressBook)](Error* error) -> KWindow* {
        const auto parts = book.lock();
        return parts ? parts->makeWindow(error) : nullptr;
      },
      [weak](const std::shared_ptr<BodyLayoutController>& conversation) -> std::shared_ptr<UndoSendPort> {
        return makeQuickReplyUndoSend(weak, conversation);
      },
      [rulesWindow = std::weak_ptr<AppRulesWindow>(others.rules)](const std::shared_ptr<void>& rule, Error* error) -> KWindow* {
        const auto parts = rulesWindow.lock();
        // The rule arrives as an untyped pointer and this cast checks nothing: whoever calls the
        // port must pass a pointer that was made from a RulesModel.
        return parts ? parts->previewWindow(std::static_pointer_cast<RulesModel>(rule), error) : nullptr;
      },
      [spare = std::weak_ptr<SpareEditor>(parts.spareEditor)]() -> EditorWebView* {
        const auto editors = spare.lock();
        // Null once the spare editor's owner has let go of it, so the caller must be ready to get
        // no warmed editor.
        return editors ? editors->take() : nullptr;
      },
      [history = std::weak_ptr<AppHistoryWindow>(others.history)](Error* error) -> KWindow* {
        const auto parts = history.lock();
        return parts ? parts->makeWindow(error) : nullptr;
      },
      [plugins = std::weak_ptr<AppPluginsWindow>(others.plugins)](Error* error) -> KWindow* {
        const auto parts = plugins.lock();
        return parts ? parts->makeWindow(error) : nullptr;
      },
      [gal = std::weak_ptr<AppGal>(others.gal)](Error* error) -> KWindow* {
        const auto parts = gal.lock();
        return parts ? parts->makeWindow(error) : nullptr;
      },
      [log = std::weak_ptr<AppLogWindow>(others.log)](Error* error) -> KWindow* {
        const auto parts = log.lock();
        return parts ? parts->makeWindow(error) : nullptr;
      },
      [activity = std::weak_ptr<AppActivityWindow>(others.activity)](Error* error) -> KWindow* {
        const auto parts = activity.lock();
        return parts ? parts->makeWindow(error) : nullptr;
      }}));
  return parts;
}

}  // namespace skylark
