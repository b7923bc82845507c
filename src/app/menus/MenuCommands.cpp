// The message and folder commands of the main menu, tag by tag.
#include "app/menus/MenuCommands.h"

#include "accounts/AccountModel.h"
#include "app/menus/AccountFolderMenus.h"
#include "app/menus/FolderContextMenu.h"
#include "app/menus/MainMenuController.h"
#include "app/menus/MenuCommandPorts.h"
#include "app/menus/MenuContext.h"
#include "core/PreferenceModel.h"
#include "model/ModelServices.h"
#include "platform/ui/KMenu.h"

#include <QCoreApplication>

#include <tuple>

namespace skylark {

namespace {

// Binds menu tags and action names to commands, most of them a validation that sets up the item
// and answers whether it is enabled, plus a run that does the work through MenuCommandPorts. Both
// receive the MenuContext, so selection, folder and list state come from there and not from the
// widgets. Some values travel on the item itself: validation of a mark item stores the code its
// run reads back, and folder items carry a FolderTarget. registerMenuCommands installs the three
// groups on a controller that a shared_ptr must already own. Emptying Trash or Spam goes through
// EmptyFolderConfirmed, which asks first.
QString tr(const char* english) { return QCoreApplication::translate("MainMenu", english); }

using Command = MainMenuController::Command;
using Messages = QList<LightModelPtr>;

// Reads back the code that the validation in markCommand stored on the item. An item without a
// qint64 gives 0, which is no mark code (they start at 1), so the run treats 0 as nothing to do.
qint64 markOf(const KMenuItem& item) {
  const qint64* mark = item.representedAs<qint64>();
  return mark ? *mark : 0;
}

// A mark item: the title and mark code by the selection, enabled with a selection.
Command markCommand(std::shared_ptr<MenuCommandPorts> ports, std::function<bool(const MenuContext&)> positive,
                    const char* yesTitle, qint64 yesMark, const char* noTitle, qint64 noMark) {
  // `positive` answers whether the "yes" face applies, and the title and the code are chosen
  // together so that they can't disagree. For tag 1 an unread message gives "Mark as Read" with
  // mark 2, and a read one gives "Mark as Unread" with mark 1.
  Command c;
  c.validate = [positive = std::move(positive), yesTitle, yesMark, noTitle, noMark](KMenuItem& item, const MenuContext& ctx) {
    // The null test must come first, because several of the `positive` functions dereference
    // ctx.first. Without a message the item shows its "no" face and is disabled.
    const bool yes = ctx.first && positive(ctx);
    item.setTitle(tr(yes ? yesTitle : noTitle));
    // Both codes must stay qint64: representedAs<qint64>() in markOf looks for exactly that type,
    // and a miss there turns the command into a no-op.
    item.setRepresentedObject(yes ? yesMark : noMark);
    return ctx.first != nullptr;
  };
  c.run = [ports](KMenuItem& item, const MenuContext& ctx) {
    // The code comes from the item, not from the selection again, so the run does what the title
    // last promised. It therefore depends on a validation having run on this same item before.
    if (const qint64 mark = markOf(item); mark && !ctx.messages.isEmpty()) ports->mark(ctx.messages, mark);
  };
  return c;
}

// The pointer refers to data held by the item, or is null when the item carries no FolderTarget,
// so it should not be kept beyond the action.
const FolderTarget* targetOf(const KMenuItem& item) { return item.representedAs<FolderTarget>(); }

// A folder item's action: the messages and folder it was built for.
Command folderAction(std::shared_ptr<MenuCommandPorts> ports, const char* event,
                     std::function<void(MenuCommandPorts&, const KMenuItem&, const FolderTarget&)> act) {
  // Shared frame for the folder items of the submenus: it checks the target, calls `act`, then
  // records `event`. A null `event` means the action is not tracked, as for kCloneAction.
  Command c;
  // Whoever built the item already decided whether it is enabled, so validation hands that state
  // back unchanged. Returning true here would enable folders the builder had switched off.
  c.validate = [](KMenuItem& item, const MenuContext&) { return item.isEnabled(); };
  c.run = [ports, event, act = std::move(act)](KMenuItem& item, const MenuContext&) {
    // The context parameter is left unnamed on purpose: messages and folder both come from the
    // target, so the action fits the submenu the user saw even if the selection differs by now.
    const FolderTarget* target = targetOf(item);
    if (!target || !target->folder) return;
    act(*ports, item, *target);
    if (event) ports->track(QStringLiteral("Interaction"), QString::fromLatin1(event));
  };
  return c;
}

// The commands on the chosen messages: marks, Trash and Archive, the replies and forwards, the
// composer's own commands, the message's windows and its remote images.
void registerMessageCommands(MainMenuController& c, const std::shared_ptr<MenuCommandPorts>& ports,
                             const std::shared_ptr<PreferenceModel>& prefs) {
  // Takes a pointer to a PreferenceModel getter and calls it at validation or run time, so a
  // changed preference shows without registering again. With null `prefs` every preference read
  // this way counts as off.
  auto pref = [prefs](bool (PreferenceModel::*get)() const) { return prefs && (prefs.get()->*get)(); };

  // ---- Marks ----
  c.setCommand(1, markCommand(ports, [](const MenuContext& ctx) { return ctx.folder ? ctx.first->isUnread(ctx.folder) : ctx.first->isUnread(); }, "Mark as Read", 2, "Mark as Unread", 1));
  // canStar() true means the messages can still be starred, so the item offers mark 3; otherwise
  // it offers 4, which takes the star off. The spam and important items follow the same pattern
  // with 5 or 6 and 7 or 8.
  c.setCommand(2, markCommand(ports, [](const MenuContext& ctx) { return ctx.canStar(); }, "Mark as Starred", 3, "Mark as Unstarred", 4));
  Command important =
      markCommand(ports, [](const MenuContext& ctx) { return ctx.canMakeImportant(); }, "Mark as Important", 7, "Mark as Not Important", 8);
  // Wraps the validation markCommand made. The init-capture copies the old function before the
  // assignment replaces it, so `inner` is the original and does not call itself. Title, mark code
  // and enabled state still come from it; the wrapper adds only the visibility.
  important.validate = [inner = important.validate, pref](KMenuItem& item, const MenuContext& ctx) {
    item.setVisible(pref(&PreferenceModel::PrefUseImportant));
    return inner(item, ctx);
  };
  c.setCommand(3, important);
  c.setCommand(4, markCommand(ports, [](const MenuContext& ctx) { return ctx.canSpam(); }, "Mark as Spam", 5, "Mark as Not Spam", 6));

  // ---- Trash and Archive ----
  c.setCommand(5, Command{[](KMenuItem& item, const MenuContext& ctx) {
                            item.setTitle(tr("Move to Trash"));
                            // Enabled by the count of selected rows, while the run acts on
                            // ctx.messages. The run tests that list itself, so a selection that
                            // yields no messages does nothing.
                            return ctx.list.selectedRows > 0;
                          },
                          [ports](KMenuItem&, const MenuContext& ctx) {
                            if (!ctx.messages.isEmpty()) ports->trash(ctx.messages);
                          }});
  c.setCommand(6, Command{[](KMenuItem& item, const MenuContext& ctx) {
                            item.setTitle(tr("Archive"));
                            return ctx.first && ctx.canArchive();
                          },
                          [ports](KMenuItem&, const MenuContext& ctx) {
                            if (!ctx.messages.isEmpty()) ports->archive(ctx.messages);
                          }});
  // "Remove from Label": the label shown, for an IMAP account's real folder.
  c.setCommand(447, Command{[](KMenuItem& item, const MenuContext& ctx) {
                              // ctx.first may be null, and a message may have no account; both
                              // cases end with `imap` false and the item disabled.
                              const AccountPtr account = ctx.first ? ctx.first->acc() : nullptr;
                              const bool imap = account && account->isImap();
                              if (imap) item.setVisible(true);
                              const qint64 code = ctx.folderCode;
                              // Removing needs a real folder to remove from, so a virtual one is
                              // refused, and so are All Mail, Trash and Spam even though they are
                              // real. The run repeats only the folder and message tests, so these
                              // code checks live here alone.
                              return imap && ctx.folder && !ctx.folder->isVirtual() && ctx.list.selectedRows > 0 &&
                                     code != kFolderAllMail && code != kFolderTrash && code != kFolderSpam;
                            },
                            [ports](KMenuItem&, const MenuContext& ctx) {
                              if (ctx.folder && !ctx.messages.isEmpty()) ports->removeFromFolder(ctx.messages, ctx.folder);
                            }});
  // Mute: the face follows the selection.
  c.setCommand(142, Command{[](KMenuItem& item, const MenuContext& ctx) {
                              // canMute() has more than two answers: 1 shows "Unmute
                              // Conversation", 0 shows "Mute Conversation", and any other value
                              // keeps the mute title but disables the item. Treating the result as
                              // a bool would enable that third case.
                              const int mute = ctx.canMute();
                              item.setTitle(tr(mute == 1 ? "Unmute Conversation" : "Mute Conversation"));
                              return mute == 0 || mute == 1;
                            },
                            [ports](KMenuItem&, const MenuContext& ctx) {
                              if (!ctx.messages.isEmpty()) ports->muteSwitch(ctx.messages);
                            }});
  // "Folders" / "Labels": a heading, never chosen.
  c.setCommand(13, Command{[](KMenuItem& item, const MenuContext& ctx) {
                             const AccountPtr account = ctx.first ? ctx.first->acc() : nullptr;
                             // A provider key of 0 means the account speaks of labels, the same
                             // test tag 134 uses. With no message or no account the heading also
                             // falls back to "Labels".
                             item.setTitle(tr(!account || account->keyProvider() == 0 ? "Labels" : "Folders"));
                             return false;
                           },
                           [](KMenuItem&, const MenuContext&) {}});

  // ---- The reply family: faces by the preference. Replies and forwards open a composer, the
  // quick replies the reading pane's ----
  const std::pair<qint64, std::pair<const char*, const char*>> replies[] = {
      {7, {"Reply", "Reply All"}}, {8, {"Reply All", "Reply"}}, {71, {"Quick Reply", "Quick Reply All"}}, {72, {"Quick Reply All", "Quick Reply"}}};
  for (const auto& [tag, titles] : replies) {
    // The init-capture copies the pair of titles out of the loop's structured binding, which C++17
    // does not let a lambda capture by plain name. The copied pointers refer to string literals
    // and so outlive the loop.
    Command reply{[pref, titles = titles](KMenuItem& item, const MenuContext& ctx) {
                    item.setTitle(tr(pref(&PreferenceModel::PrefUseReplayAll) ? titles.second : titles.first));
                    return ctx.first != nullptr;
                  },
                  {}};
    if (tag == 7 || tag == 8)
      reply.run = [ports, pref, toAll = tag == 8](KMenuItem&, const MenuContext& ctx) {
        if (!ctx.first) return;
        // The preference is read again at the click and must be the one the title used, or the
        // item would do the opposite of what it says.
        const bool swapped = pref(&PreferenceModel::PrefUseReplayAll);
        // The `!=` is an exclusive or. Tag 7 has toAll false: with the preference off it gives
        // type 1, a reply; with it on, type 2, reply to all, matching its swapped title. Tag 8
        // goes the other way: 2 when off, 1 when on.
        ports->compose(toAll != swapped ? 2 : 1, ctx.messages);
        ports->track(QStringLiteral("Interaction"), toAll ? QStringLiteral("MenuReplyAll") : QStringLiteral("MenuReply"));
      };
    if (tag == 71 || tag == 72)
      reply.run = [ports, pref, toAll = tag == 72](KMenuItem&, const MenuContext& ctx) {
        if (!ctx.first) return;
        const bool swapped = pref(&PreferenceModel::PrefUseReplayAll);
        // Same swap as for tags 7 and 8, but an inline reply belongs to one message, so it takes
        // ctx.first where the composer takes the whole list.
        ports->quickReply(ctx.first, toAll != swapped ? 2 : 1);
        ports->track(QStringLiteral("Interaction"), toAll ? QStringLiteral("MenuQuickReplyAll") : QStringLiteral("MenuQuickReply"));
      };
    c.setCommand(tag, reply);
  }

  c.setCommand(9, Command{[](KMenuItem&, const MenuContext& ctx) { return ctx.first != nullptr; },
                          [ports](KMenuItem&, const MenuContext& ctx) {
                            if (!ctx.first) return;
                            ports->compose(3, ctx.messages);
                            ports->track(QStringLiteral("Interaction"), QStringLiteral("MenuForward"));
                          }});
  // Redirect passes each message on as it came; Send Again reopens each as a new message.
  for (const auto& [tag, type, event] : {std::tuple{qint64(1117), qint64(10), "MenuRedirect"}, std::tuple{qint64(1121), qint64(8), "MenuSendAgain"}})
    c.setCommand(tag, Command{[](KMenuItem&, const MenuContext& ctx) { return ctx.first != nullptr; },
                              [ports, type = type, event = event](KMenuItem&, const MenuContext& ctx) {
                                if (ctx.messages.isEmpty()) return;
                                ports->compose(type, ctx.messages);
                                ports->track(QStringLiteral("Interaction"), QString::fromLatin1(event));
                              }});
  // Type 0 with an empty list starts a blank message, so the current selection plays no part.
  c.setAction("newSkylark:", Command{{}, [ports](KMenuItem&, const MenuContext&) { ports->compose(0, {}); }});
  // The composer's own commands act on the composer window that has the keyboard.
  const auto composerCommand = [ports](qint64 tag) {
    // One builder serves every composer tag. Validation and run make the same port call and differ
    // only in the last argument: false merely asks whether a composer window would take the tag,
    // true carries it out.
    return Command{[ports, tag](KMenuItem& item, const MenuContext&) {
                     if (ports->composerCommand(tag, false)) return true;
                     item.setToolTip(tr("Acts on a message being written; no composer window is in front."));
                     return false;
                   },
                   [ports, tag](KMenuItem&, const MenuContext&) { ports->composerCommand(tag, true); }};
  };
  // Make Link..., Quote Selection and the quote and indent levels go to its body.
  for (const qint64 tag : {12, 20, 2020, 112, 3001, 3002, 3003, 3004, 200, 1451, 12001, 12002, 12003, 12004})
    c.setCommand(tag, composerCommand(tag));
  // Save Draft is bound by action name rather than by tag, yet reaches the composer under code 120
  // like the others.
  c.setAction("saveDraft:", composerCommand(120));

  // ---- The message's own windows and its remote images ----
  c.setCommand(10, Command{[](KMenuItem&, const MenuContext& ctx) { return ctx.first != nullptr; },
                           [ports](KMenuItem&, const MenuContext& ctx) {
                             if (!ctx.first) return;
                             ports->showRawSource(ctx.first);
                             ports->track(QStringLiteral("Interaction"), QStringLiteral("MenuViewSource"));
                           }});
  // Bounce answers mail that came from a server: a message of the outbox's own store has no sender to answer.
  c.setCommand(1421, Command{[](KMenuItem&, const MenuContext& ctx) { return ctx.first && !ctx.first->isLocal(); },
                             [ports](KMenuItem&, const MenuContext& ctx) {
                               if (ctx.messages.isEmpty()) return;
                               ports->bounce(ctx.messages);
                               ports->track(QStringLiteral("Interaction"), QStringLiteral("MenuBounce"));
                             }});
  c.setCommand(11, Command{[](KMenuItem&, const MenuContext& ctx) { return ctx.first != nullptr; },
                           [ports](KMenuItem&, const MenuContext& ctx) {
                             if (ctx.messages.isEmpty()) return;
                             ports->openMessages(ctx.messages);
                             ports->track(QStringLiteral("Interaction"), QStringLiteral("MenuOpenMessage"));
                           }});
  // Being selected is not enough: images can be loaded only where the message is displayed, so the
  // port is asked at each validation.
  c.setCommand(1521, Command{[ports](KMenuItem&, const MenuContext& ctx) { return ctx.first && ports->showsMessage(ctx.first); },
                             [ports](KMenuItem&, const MenuContext& ctx) {
                               if (ctx.first) ports->loadImages(ctx.first);
                             }});
}

// The list's commands: its ends, the Search folder, its filters, emptying Trash and Spam.
void registerListCommands(MainMenuController& c, const std::shared_ptr<MenuCommandPorts>& ports) {
  // ---- The list: its ends, the Search folder ----
  for (const qint64 tag : {115, 116})
    c.setCommand(tag, Command{[](KMenuItem&, const MenuContext&) { return true; }, [ports, tag](KMenuItem&, const MenuContext&) {
                                // Tag 116 selects the last row and 115 the first; `tag` is
                                // captured by value because the loop variable is gone when the
                                // command runs.
                                ports->selectListEnd(tag == 116);
                                ports->track(QStringLiteral("Interaction"), tag == 116 ? QStringLiteral("MenuGoLast") : QStringLiteral("MenuGoFirst"));
                              }});
  c.setCommand(49, Command{{}, [ports](KMenuItem&, const MenuContext&) {
                             ports->track(QStringLiteral("Interaction"), QStringLiteral("MenuGoSearch"));
                             ports->searchAllMessages();
                           }});
  // The filter is the search field itself: while it is open there is nothing to show.
  c.setCommand(666, Command{[](KMenuItem& item, const MenuContext& ctx) {
                              if (!ctx.list.globalSearchVisible) return true;
                              // The tooltip explains the disabled state, and is set only on the
                              // path that returns false.
                              item.setToolTip(tr("The search field is already open."));
                              return false;
                            },
                            [ports](KMenuItem&, const MenuContext&) { ports->showMainWindow(); }});

  // ---- The list's filters: checked by the list, turned over here; "Show All" whenever it filters ----
  const std::tuple<qint64, qint64 MenuListState::*, const char*> filters[] = {{240, &MenuListState::unreadFilter, "MenuFilterUnread"},
                                                                              {241, &MenuListState::flaggedFilter, "MenuFilterStarred"},
                                                                              {242, &MenuListState::attachFilter, nullptr},
                                                                              {243, &MenuListState::threadFilter, "MenuFilterConversation"}};
  for (const auto& [tag, field, event] : filters)
    c.setCommand(tag, Command{[field = field](KMenuItem& item, const MenuContext& ctx) {
                                // `field` is a pointer to a member of MenuListState, which lets
                                // one lambda serve all four filters. Only the value 1 counts as
                                // on; any other value leaves the item unchecked.
                                item.setState(ctx.list.*field == 1 ? KMenuItem::State::On : KMenuItem::State::Off);
                                return true;
                              },
                              [ports, which = int(tag - 239), event = event](KMenuItem&, const MenuContext&) {
                                // The tags run on from 240 in the order of the port's filter
                                // codes, so subtracting 239 gives the code: 240 becomes 1 (unread)
                                // and 243 becomes 4 (conversations). A filter added to the table
                                // must keep to this sequence. The check mark is not touched here;
                                // the next validation reads it from the list state.
                                ports->toggleQuickFilter(which);
                                if (event) ports->track(QStringLiteral("Interaction"), QString::fromLatin1(event));
                              }});
  c.setCommand(260, Command{[](KMenuItem&, const MenuContext& ctx) { return ctx.list.filtering; },
                            [ports](KMenuItem&, const MenuContext&) { ports->removeListFilters(); }});

  // ---- Empty Trash / Empty Spam ----
  c.setCommand(1123, Command{[](KMenuItem& item, const MenuContext& ctx) {
                               // Outside Trash and Spam neither branch applies, so the item keeps
                               // its last title and is disabled.
                               if (ctx.folderCode == kFolderTrash) item.setTitle(tr("Empty Trash..."));
                               else if (ctx.folderCode == kFolderSpam) item.setTitle(tr("Empty Spam..."));
                               return ctx.folderCode == kFolderTrash || ctx.folderCode == kFolderSpam;
                             },
                             [ports](KMenuItem&, const MenuContext& ctx) { EmptyFolderConfirmed(ports, ctx.folder); }});
}

// The folders' commands and the folder items of the per-account submenus.
void registerFolderCommands(MainMenuController& c, const std::shared_ptr<MenuCommandPorts>& ports) {
  // ---- Folder commands: the account validation checked is the account they act on ----
  c.setCommand(131, Command{[](KMenuItem& item, const MenuContext& ctx) {
                              // Tag 131 creates in the one selected account, so it must be a plain
                              // item without a submenu. It and tag 1311 are visible in opposite
                              // cases of ctx.allInbox, so the user sees one "New Folder" item at a
                              // time.
                              item.setSubmenu(nullptr);
                              item.setVisible(!ctx.allInbox);
                              return !ctx.allInbox && ctx.realAccount() != nullptr;
                            },
                            [ports](KMenuItem&, const MenuContext& ctx) {
                              if (const auto account = ctx.realAccount()) ports->createFolder(account);
                            }});
  // "New Folder…" while All Accounts is selected: a submenu of the accounts to create it in.
  std::weak_ptr<MainMenuController> weak = std::static_pointer_cast<MainMenuController>(c.shared_from_this());
  c.setCommand(1311, Command{[ports, weak](KMenuItem& item, const MenuContext& ctx) {
                               // The submenu is rebuilt at each validation because the accounts
                               // may have changed. The old one is detached first, so the item
                               // never points at a menu due for deletion, and deleteLater() leaves
                               // it alive until control returns to the event loop, in case it is
                               // still in use.
                               if (KMenu* old = item.submenu()) {
                                 item.setSubmenu(nullptr);
                                 old->deleteLater();
                               }
                               item.setVisible(ctx.allInbox);
                               if (!ctx.allInbox) return false;
                               const auto self = weak.lock();
                               const auto real = ports->realAccountsWithLocal();
                               // The controller goes in as the action target, so that choosing an
                               // account arrives at the kCreateIn command below.
                               KMenu* accounts = FolderContextMenu::accountsSubmenu(real, std::static_pointer_cast<KActionTarget>(self));
                               item.setSubmenu(accounts);
                               // Ties the submenu's life to the item, so the last one built goes
                               // when the item does. If it is replaced earlier, Qt drops this
                               // connection along with the deleted menu, so connections don't pile
                               // up over repeated validations.
                               QObject::connect(&item, &QObject::destroyed, accounts, &QObject::deleteLater);
                               return !real.isEmpty();  // no account to create it in
                             },
                             [](KMenuItem&, const MenuContext&) {}});
  c.setAction(FolderContextMenu::kCreateIn, Command{{}, [ports](KMenuItem& item, const MenuContext&) {
                                                      // The account is the one stored on the submenu item,
                                                      // not the selected one, which is the aggregate here.
                                                      // The aggregate itself is refused, since a folder
                                                      // needs a real account to be created in.
                                                      const auto* account = item.representedAs<std::shared_ptr<AccountModel>>();
                                                      if (!account || !*account || (*account)->isAll()) return;
                                                      ports->createFolder(*account);
                                                      ports->track(QStringLiteral("Account"), QStringLiteral("Logic_CreateFolderMenuAcc"));
                                                    }});
  // Shared by rename, change color and delete. It requires a single account to be selected as well
  // as a plain folder; the runs repeat only the folder test.
  const auto plainFolder = [](KMenuItem&, const MenuContext& ctx) { return !ctx.allInbox && ctx.plainFolderOfRealAccount(); };
  // Rename and Change Color open the same panel, which holds the name and the colour.
  for (const qint64 tag : {132, 1332})
    c.setCommand(tag, Command{plainFolder, [ports](KMenuItem&, const MenuContext& ctx) {
                                if (ctx.plainFolderOfRealAccount()) ports->renameFolder(ctx.folder);
                              }});
  c.setCommand(133, Command{plainFolder, [ports](KMenuItem&, const MenuContext& ctx) {
                              if (ctx.plainFolderOfRealAccount()) ports->deleteFolder(ctx.folder);
                            }});
  c.setCommand(134, Command{[](KMenuItem& item, const MenuContext& ctx) {
                              // Only for accounts that use labels (provider key 0); for others, or
                              // with no real account, the item is hidden as well as disabled. The
                              // run makes the same test, then creates through the same
                              // createFolder() as tag 131.
                              const auto account = ctx.realAccount();
                              const bool labels = account && account->keyProvider() == 0;
                              item.setVisible(labels);
                              return labels;
                            },
                            [ports](KMenuItem&, const MenuContext& ctx) {
                              const auto account = ctx.realAccount();
                              if (account && account->keyProvider() == 0) ports->createFolder(account);
                            }});
  c.setCommand(1341, Command{[](KMenuItem&, const MenuContext& ctx) { return ctx.canCreateSubfolder(); },
                             [ports](KMenuItem&, const MenuContext& ctx) {
                               if (ctx.canCreateSubfolder()) ports->createSubFolder(ctx.folder);
                             }});
  // Offered only while something is unread. The run asks for no more than a folder, so a count
  // that has dropped to zero meanwhile does not stop the call.
  c.setCommand(136, Command{[](KMenuItem&, const MenuContext& ctx) { return ctx.folder && ctx.folder->unreadCount() > 0; },
                            [ports](KMenuItem&, const MenuContext& ctx) {
                              if (ctx.folder) ports->markAllAsRead(ctx.folder);
                            }});

  // ---- The folder items of the per-account submenus ----
  c.setAction(AccountFolderMenus::kMoveAction,
              folderAction(ports, "SL+MenuMoveFolderSelected",
                           [](MenuCommandPorts& p, const KMenuItem&, const FolderTarget& t) { p.moveToFolder(t.messages, t.folder); }));
  c.setAction(AccountFolderMenus::kCopyAction,
              folderAction(ports, "SL+MenuCopyFolderSelected",
                           [](MenuCommandPorts& p, const KMenuItem&, const FolderTarget& t) { p.copyToFolder(t.messages, t.folder); }));
  c.setAction(AccountFolderMenus::kRemoveAction,
              folderAction(ports, "SL+MenuDeleteMF",
                           [](MenuCommandPorts& p, const KMenuItem&, const FolderTarget& t) { p.removeFromFolder(t.messages, t.folder); }));
  c.setAction(AccountFolderMenus::kTransferAction,
              folderAction(ports, "SL+MenuTransfer",
                           [](MenuCommandPorts& p, const KMenuItem&, const FolderTarget& t) { p.transferToFolder(t.messages, t.folder, true); }));
  c.setAction(AccountFolderMenus::kCloneAction,
              folderAction(ports, nullptr,
                           [](MenuCommandPorts& p, const KMenuItem&, const FolderTarget& t) { p.transferToFolder(t.messages, t.folder, false); }));
  // A label in the on state comes off; off or mixed, every message gets it.
  c.setAction(AccountFolderMenus::kLabelAction,
              folderAction(ports, "SL+MenuLabelFolderSelected", [](MenuCommandPorts& p, const KMenuItem& item, const FolderTarget& t) {
                // The state was fixed when the item was built, for the messages in its target.
                // With a label on two of three messages the state is mixed, so the first choice
                // adds it for all three rather than taking it off the two.
                if (item.state() == KMenuItem::State::On) p.removeFromFolder(t.messages, t.folder);
                else p.copyToFolder(t.messages, t.folder);
              }));
  c.setAction(AccountFolderMenus::kGoToAction,
              folderAction(ports, "SL+MenuGoTo",
                           [](MenuCommandPorts& p, const KMenuItem&, const FolderTarget& t) { p.selectFolder(t.folder); }));
}


}  // namespace

void EmptyFolderConfirmed(const std::shared_ptr<MenuCommandPorts>& ports, const FolderPtr& folder) {
  // A null folder counts as code 0 and is turned away by the next test, so callers may pass the
  // context's folder unchecked. That test also keeps permanent deletion out of every folder but
  // Trash and Spam.
  const qint64 code = folder ? folder->standardFolderid() : 0;
  if (code != kFolderTrash && code != kFolderSpam) return;
  // Only what lies in this very folder now: the list may be switched before the answer comes.
  // The aggregate's folder stands for each account's own folder of that code.
  const auto account = std::dynamic_pointer_cast<AccountModel>(folder->acc());
  // When the cast finds no account, the folder is treated as an ordinary one and the question
  // shows an empty account name.
  const bool aggregate = account && account->isAll();
  Messages doomed;
  // Collects the messages before asking. For the aggregate a message qualifies by lying in a
  // folder of that code in its own account; otherwise it needs a UID above 0 in exactly this
  // folder. Null entries are skipped.
  for (const LightModelPtr& m : ports->listMessages())
    if (m && (aggregate ? m->isFolderSpecialType(code) : m->UidForFolderId(folder->rowid()) > 0)) doomed << m;
  // With nothing to delete no question appears.
  if (doomed.isEmpty()) return;
  const QString where = code == kFolderTrash ? tr("Trash") : tr("Spam");
  // The plural form fills %1 with the count here, so both texts go on with only %2 and %3 open.
  // The two-argument arg() below fills the lowest numbers left, folder name first, then account
  // name. For 5 messages: "Permanently delete 5 messages from Trash of" and the account's name. A
  // translation must keep these numbers.
  const QString text = doomed.size() == 1 ? tr("Permanently delete 1 message from %2 of %3?")
                                          : tr("Permanently delete %1 messages from %2 of %3?").arg(doomed.size());
  // The answer may come late, so the callback holds the ports weakly and does nothing if they are
  // gone. Folder and messages are captured by value: what is deleted is exactly the list that was
  // counted, and mail arriving while the question is open stays.
  std::weak_ptr<MenuCommandPorts> weak = ports;
  ports->confirm(text.arg(where, account ? account->userName() : QString()), tr("You can't undo this action."), tr("Delete"),
                 [weak, folder, doomed] {
                   if (const auto p = weak.lock()) p->emptyFolder(folder, doomed);
                 });
}

// The commands keep shared ownership of `ports`, which therefore live as long as the commands do
// and must not be null. `prefs` may be null, and only the message commands read it.
void registerMenuCommands(MainMenuController& c, std::shared_ptr<MenuCommandPorts> ports, std::shared_ptr<PreferenceModel> prefs) {
  registerMessageCommands(c, ports, prefs);
  registerListCommands(c, ports);
  registerFolderCommands(c, ports);
}

}  // namespace skylark
