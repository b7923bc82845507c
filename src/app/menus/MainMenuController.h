// The one object behind the main menu: the target of its tagged items (the action "Metodone:"
// with the tag) and of its direct actions, the one validation every window's bar and every key
// equivalent runs, the front-window tests, and the Messages menu's Folder and Labels items,
// built afresh each time that menu opens. Commands are registered by the composition root; an
// item whose command does not exist yet shows disabled, saying so, and never does nothing silently.
#pragma once

#include "app/menus/MainMenuPorts.h"
#include "platform/ui/KResponder.h"

#include <QByteArray>
#include <QHash>

#include <functional>
#include <memory>

class QWidget;

namespace skylark {

class KMenu;
class KMenuItem;
class MainMenuModel;

class MainMenuController : public KActionTarget, public std::enable_shared_from_this<MainMenuController> {
 public:
  // Which window a command needs in front (M, MR and C of the item table).
  enum class Front { None, Main, MainOrReader, Composer };
  struct Command {
    // Sets the item's face (title, check mark, visibility) and answers whether it is enabled;
    // none: always enabled. Without `run` the item keeps its face but shows disabled, saying
    // its command is still to come.
    std::function<bool(KMenuItem&, const MenuContext&)> validate;
    // Acts on the context the item was validated in.
    std::function<void(KMenuItem&, const MenuContext&)> run;
    // Neither validation nor run looks at the selection: the item is validated and run in an
    // empty context, so its key never reads the selected messages (nor their conversations from
    // a store) on the main thread. Quit is one.
    bool selectionFree = false;
  };
  // The item's dynamic property holding the context it was validated in.
  static inline const char* kContextProperty = "menuContext";
  // The window property that names a window's document type ("it.quill.skylark.read" …).
  static inline const char* kDocumentTypeProperty = "skylarkDocumentType";
  // The tooltip of an item whose command is still to come.
  static QString notAvailableText();
  // The tool tip of an item without a command: what it waits for, when that is known.
  static QString missingText(const KMenuItem& item);
  // The tool tip of an item its validation disabled: which window it needs, or that the
  // selection does not fit.
  static QString disabledReason(const KMenuItem& item, Front front, bool frontPasses);

  explicit MainMenuController(std::shared_ptr<MainMenuPorts> ports);
  ~MainMenuController() override;

  void setCommand(qint64 tag, Command command);
  void setAction(const QByteArray& selector, Command command);
  bool hasCommand(const KMenuItem& item) const;
  // Whether choosing the item runs something: a command of its own with an action.
  bool runsCommand(const KMenuItem& item) const;

  // The window an item's tag needs in front (none for the direct actions).
  static Front frontOfTag(qint64 tag);

  // Front-window tests.
  bool IsMainWindow() const;
  // NO while the focus is in editable text, even in the main window; YES for a reader in front.
  bool IsMainWinOrReaderWin() const;
  // The main window (not the key one: a panel over a composer still counts) is a composer's.
  bool IsComposerDocMain() const;
  // The window that is "main": the active window, or for a panel the window it belongs to.
  static QWidget* frontMainWindow();
  static QString documentTypeOf(const QWidget* window);

  // Run by a bar's Messages menu before it shows: the Folder and Labels items at 14 and 15.
  void menuWillOpen(KMenu& menu);
  // The Messages menus of the bars are told apart by this property.
  static inline const char* kMenuRoleProperty = "mainMenuRole";

  // KMenuValidator / KActionTarget
  bool validateMenuItem(const KMenuItem& item) override;
  bool respondsToAction(const QByteArray& selector) const override;
  void performAction(const QByteArray& selector, QObject* sender) override;

  MainMenuPorts& ports() const { return *ports_; }

  // The capture of the event being handled: every validation of one menu opening or one key
  // press, and the command it fires, share it. It is let go when control returns to the loop.
  MenuContextPtr context();
  void invalidateContext() { context_.reset(); }
  // The context the item was last validated in, else the current one.
  MenuContextPtr contextOf(const KMenuItem& item);

 private:
  const Command* commandFor(const KMenuItem& item) const;
  bool frontPasses(Front front) const;
  void insertFolderItems(KMenu& menu);

  std::shared_ptr<MainMenuPorts> ports_;
  QHash<qint64, Command> commands_;
  QHash<QByteArray, Command> actions_;
  MenuContextPtr context_;
};

}  // namespace skylark
