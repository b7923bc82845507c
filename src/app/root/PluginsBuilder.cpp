/*
 * Makes the plug-in manager and the parts over it, then installs the callbacks that answer what
 * plug-ins request. Those callbacks look the controller up when they run, so the plug-ins can be
 * built before the controller's own parts are set. Requests that act on messages go to the message
 * operations, the conversation actions or the reader windows; the others return messages,
 * accounts, folders or a picture.
 */
#include "app/root/PluginsBuilder.h"

#include "accounts/AccountModel.h"
#include "accounts/AccountsController.h"
#include "app/logic/Desktop.h"
#include "app/logic/EntryPoints.h"
#include "app/logic/ReaderWindows.h"
#include "app/window/AppConversationActions.h"
#include "core/PreferenceModel.h"
#include "model/FolderModel.h"
#include "ui/list/MessageListController.h"
#include "app/services/AppPluginComposer.h"
#include "app/services/AppPluginMenus.h"
#include "app/services/AppPluginRender.h"
#include "app/services/AppPluginSend.h"
#include "app/services/AppPluginServices.h"
#include "app/logic/MessageOpsCommands.h"
#include "app/services/AppPluginsWindow.h"
#include "app/window/AppLogic.h"
#include "platform/ui/KWindow.h"
#include "plugins/SLPluginManager.h"

namespace skylark {

// The manager has to exist first, since the window, the four bridges and the request callbacks are
// made over that one instance.
PluginParts buildPlugins(const std::weak_ptr<AppLogic>& logic) {
  PluginParts parts;
  parts.manager = AppPluginsWindow::buildManager();
  // The desktop is looked up at each use; it is null once the controller is gone.
  parts.window = std::make_shared<AppPluginsWindow>(parts.manager, [logic]() -> std::shared_ptr<Desktop> {
    const auto l = logic.lock();
    return l ? l->ports().desktop : nullptr;
  });
  parts.render = std::make_shared<PluginMessageRender>(parts.manager);
  parts.send = std::make_shared<PluginSendChain>(parts.manager);
  parts.menus = std::make_shared<PluginMenuItems>(parts.manager);
  parts.composer = std::make_shared<PluginComposerHooks>(parts.manager);
  // The send hook hears of the switches its plug-in showed for the message.
  parts.send->setComposerOf([composer = std::weak_ptr<PluginComposerHooks>(parts.composer)](const QString& messageId, const QString& plugin) {
    // The send chain holds the composer hooks weakly, so without them it gets an empty map instead
    // of the switches.
    const auto c = composer.lock();
    return c ? c->composerOfSent(messageId, plugin) : QCborMap{};
  });
  // What plug-ins ask for during their calls, through the message commands the menus use.
  PluginServiceRequests::install(
      *parts.manager,
      {[logic](qint64 account, qint64 row) -> LightModelPtr {
         // Plug-ins name the account first and the row second, while the controller's look-up
         // takes the row first: account 2, row 57 becomes MessageForRowIdAccId(57, 2). Both are
         // qint64, so a swap would compile unnoticed.
         const auto l = logic.lock();
         return l ? l->MessageForRowIdAccId(row, account) : nullptr;
       },
       [logic](const QString& service, const QList<LightModelPtr>& messages) {
         const auto l = logic.lock();
         // A request arriving after the controller is gone is dropped without an answer. A service
         // name that matches no branch below does nothing either.
         if (!l) return;
         if (service == PluginServiceRequests::kTrash) l->messageOps().TrashMessages(messages);
         else if (service == PluginServiceRequests::kArchive) l->messageOps().ArchiveMessages(messages);
         else if (service == PluginServiceRequests::kMarkRead) l->messageOps().MarkAsReadMessagesOneWay(messages);
         else if (service == PluginServiceRequests::kReply || service == PluginServiceRequests::kForward) {
           if (const auto actions = l->conversationActions()) {
             if (service == PluginServiceRequests::kReply) actions->ReplyMessages(messages);
             else actions->ForwardMessages(messages);
           }
         } else if (service == PluginServiceRequests::kOpen) {
           // Each message is passed to the readers on its own, so three messages make three calls;
           // without entry points or readers nothing opens.
           const auto entry = l->entryPoints();
           if (const auto readers = entry ? entry->readers() : nullptr)
             for (const LightModelPtr& m : messages) readers->ReadWindowMessageFromMessage(m, false);
         }
       },
       [logic]() -> QList<LightModelPtr> {
         const auto l = logic.lock();
         const auto list = l ? l->messageList() : nullptr;
         return list ? list->GetSelectedMessages() : QList<LightModelPtr>{};
       },
       [logic]() -> QList<PluginServiceRequests::Account> {
         const auto l = logic.lock();
         const auto registry = l ? l->accounts() : nullptr;
         QList<PluginServiceRequests::Account> accounts;
         // Without a registry the answer is an empty list, the same as for a user with no
         // accounts.
         if (registry)
           for (const AccountModelPtr& a : registry->RealAccounts())
             if (a) accounts.append({a->rowid(), a->mail(), a->userName()});
         return accounts;
       },
       [logic](qint64 account, bool standardFirst) -> std::optional<QList<PluginServiceRequests::Folder>> {
         const auto l = logic.lock();
         const auto registry = l ? l->accounts() : nullptr;
         const AccountModelPtr model = registry ? registry->GetModelForId(account) : nullptr;
         // An unknown account gives nullopt, while a known account without folders gives an empty
         // list, so the caller can tell the two apart.
         if (!model) return std::nullopt;
         QList<PluginServiceRequests::Folder> folders;
         for (const FolderPtr& f : standardFirst ? model->OrderedFoldersWithStandardFirst() : model->Folders())
           if (f) folders.append({f->rowid(), f->name(), f->displayName()});
         return folders;
       },
       [logic](const LightModelPtr& message) -> std::optional<QImage> {
         // Held pictures only: nothing here reads a disk or the network.
         const auto l = logic.lock();
         const auto prefs = l ? l->prefs() : nullptr;
         // The preference for showing images governs plug-ins too: when it is off, or the
         // preferences can't be reached, no picture is given even if one is held.
         if (!prefs || !prefs->PrefShowImages()) return std::nullopt;
         const auto contacts = ModelServices::contactsService();
         return contacts ? contacts->GetIconForMessageCached(message, 0) : std::nullopt;
       }});
  return parts;
}

}  // namespace skylark
