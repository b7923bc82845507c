// The key monitor and its two single-key sets: Alt+digit chooses an account, Ctrl+Shift+D sends
// from a composer, "o" closes a reader, and in the main window or a reader single letters and a
// few keys run the message commands (the base set always, the second set when the user wants
// it). A key in editable text, in an open popup menu or under a modal dialog is never taken;
// destructive keys act once however long they are held. The monitor only decides and
// dispatches: the commands are the ports'.
#pragma once

#include "app/menus/MessageMenuPorts.h"

#include <QList>
#include <QString>

#include <memory>

class QKeyEvent;
class QWidget;

namespace skylark {

enum class KeyCommand {
  SelectAccount,     // code: the account's index
  SendComposer,
  CloseReader,       // after a short delay, once however often it is asked
  DispatchMenu,
  GoToFolderMenu,
  LabelMenu,
  FolderMenu,
  OpenMessage,
  ShowReadingPane,   // code: 1 show, 0 hide
  ToggleFilter,      // code: 1 unread, 2 starred, 3 attachment, 4 conversation
  SearchFolder,
  Archive,
  Trash,
  NewMessage,
  EditMessage,       // messages: the one to edit
  ReadWindow,        // messages: the one to read
  RemoveFromFolder,  // the "y" command: out of the folder shown
  Mute,
  Mark,              // code: the mark code
  Forward,
  Reply,
  ReplyAll,
  NextRow,
  PrevRow,
  NextBodyRow,
  PrevBodyRow,
};

struct KeyCommandArgs {
  QList<LightModelPtr> messages;
  qint64 code = 0;
};

class ShortcutPorts {
 public:
  using Messages = QList<LightModelPtr>;
  enum class Window { Main, Reader, Composer, Other };
  virtual ~ShortcutPorts() = default;

  // The document of the key window.
  virtual Window keyWindow() const = 0;
  // The conversation table, the attachment strip and the message body's web view of the key
  // window (null when it has none).
  virtual QWidget* conversationTable() const = 0;
  virtual QWidget* attachmentStrip() const = 0;
  virtual QWidget* bodyWebView() const = 0;
  // How many entries the account bar's list has (All Accounts first when shown).
  virtual qsizetype accountCount() const = 0;
  // The reader's messages when a reader is key, else the list's selection in row order.
  virtual Messages messages(bool reader) const = 0;
  virtual MessageMenuPrefs prefs() const = 0;
  virtual void perform(KeyCommand command, const KeyCommandArgs& args) = 0;
  virtual void confirm(const QString& message, const QString& informative, const QString& action,
                       std::function<void()> confirmed) = 0;
};

// A key set's row for a single character: the command and its code.
struct KeyRow {
  char ch;
  KeyCommand command;
  qint64 code;
};

class ShortcutKeys {
 public:
  using Messages = QList<LightModelPtr>;
  explicit ShortcutKeys(std::shared_ptr<ShortcutPorts> ports) : ports_(std::move(ports)) {}

  // Answers true when the key was handled (the monitor then stands the fake event in for it).
  bool handleKey(QKeyEvent* event);

  // The characters the key sets compare: the text lower-cased, or the key's own character when
  // a modifier made the text a control code.
  static QString characters(const QKeyEvent* event);
  // The keys that change or remove mail at once, which an auto-repeat must not run again.
  static bool isDestructive(const QString& characters, int key);
  // Whether a key set holds the plain character: the base set always, the second set when on.
  static bool holdsCharacter(QChar c, bool secondSetOn);

 private:
  bool handle(QKeyEvent* event);
  bool baseSet(const QString& c, int key, bool mainWin, bool reader, const QKeyEvent* event);
  bool secondSet(const QString& c, int key, bool mainWin, bool reader);
  const Messages& messages(bool reader);
  void run(KeyCommand command, KeyCommandArgs args = {});
  void composers(KeyCommand command);
  template <std::size_t N>
  bool runRow(const KeyRow (&rows)[N], const QString& c);

  std::shared_ptr<ShortcutPorts> ports_;
  MessageMenuPrefs prefs_;
  // The messages of the key being handled, read once.
  bool haveMessages_ = false;
  Messages messages_;
};

}  // namespace skylark
