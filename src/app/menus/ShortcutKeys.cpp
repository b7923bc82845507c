// The key monitor's steps and the two key sets.
#include "app/menus/ShortcutKeys.h"

#include "core/LogController.h"
#include "platform/ui/KFocus.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

#include <exception>

namespace skylark {

namespace {

QString tr(const char* english) { return QCoreApplication::translate("MainMenu", english); }

// False for an empty string, so a key without a printable character matches no row. The text is
// already lower-cased, so ch has to be given in lower case.
bool is(const QString& c, char ch) { return c.size() == 1 && c.at(0) == QLatin1Char(ch); }

// A key window without that widget hands in null, which counts as not having the focus.
bool focusInside(QWidget* w) { return w && KFocus::isInside(w); }

}  // namespace

QString ShortcutKeys::characters(const QKeyEvent* event) {
  QString text = event->text();
  if (text.size() == 1 && text.at(0).isPrint()) return text.toLower();
  // Ctrl or Meta turned the text into a control code (or into nothing): the key's own character.
  const int key = event->key();
  // Qt's codes for these keys equal the ASCII capitals and digits. Ctrl+D has the text 0x04, which
  // is not printable, but its key is 0x44, so the result is "d".
  if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) return QString(QChar(key)).toLower();
  return text.size() == 1 && text.at(0).isPrint() ? text.toLower() : QString();
}

bool ShortcutKeys::isDestructive(const QString& c, int key) {
  if (key == Qt::Key_Backspace || key == Qt::Key_Delete) return true;
  return c.size() == 1 && QStringLiteral("#ey[]!m").contains(c.at(0));
}

// The first call for a key asks the ports and later calls get the same list, whatever they pass as
// reader. handleKey resets the flag, so a selection is not carried over to the next key.
const ShortcutKeys::Messages& ShortcutKeys::messages(bool reader) {
  if (!haveMessages_) {
    messages_ = ports_->messages(reader);
    haveMessages_ = true;
  }
  return messages_;
}

void ShortcutKeys::run(KeyCommand command, KeyCommandArgs args) { ports_->perform(command, args); }

// The command gets no messages, just the row's code. The array length is deduced, so a table can
// grow without a count to keep in step.
template <std::size_t N>
bool ShortcutKeys::runRow(const KeyRow (&rows)[N], const QString& c) {
  for (const KeyRow& r : rows)
    if (is(c, r.ch)) {
      run(r.command, {{}, r.code});
      return true;
    }
  return false;
}

// Each composer is a window with a web page of its own: a few hundred at once exhaust memory.
void ShortcutKeys::composers(KeyCommand command) {
  // Works on messages_ as it stands, so the caller must have called messages(reader) first;
  // otherwise the list is empty. Ten messages open at once, eleven bring up the question.
  KeyCommandArgs args{messages_, 0};
  if (args.messages.size() <= 10) {
    run(command, std::move(args));
    return;
  }
  // The answer can come after handleKey has cleared messages_, so the callback owns a copy of the
  // list. It holds the ports weakly, so an open question does not keep them alive, and does
  // nothing if they are gone.
  std::weak_ptr<ShortcutPorts> weak = ports_;
  ports_->confirm(tr("Open %1 composer windows?").arg(args.messages.size()), tr("One window opens for each selected message."),
                  tr("Open"), [weak, command, args] {
                    if (const auto p = weak.lock()) p->perform(command, args);
                  });
}

// An exception from a command or a port ends here: it is logged and the key counts as not handled.
// The list is cleared on both ways out, so no message is kept alive between keys.
bool ShortcutKeys::handleKey(QKeyEvent* event) {
  haveMessages_ = false;
  messages_.clear();
  try {
    const bool handled = handle(event);
    messages_.clear();
    return handled;
  } catch (const std::exception& e) {
    LogController::sharedcontroller().LogInfo(
        QStringLiteral("[%1] Monitor Exception %2").arg(QStringLiteral("***ERROR***"), QString::fromUtf8(e.what())), nullptr);
    messages_.clear();
    return false;
  }
}

bool ShortcutKeys::handle(QKeyEvent* event) {
  if (!event || event->type() != QEvent::KeyPress) return false;
  // A popup menu or a modal dialog has the keys for now.
  if (KFocus::menuOrModalActive()) return false;
  const QString c = characters(event);
  const Qt::KeyboardModifiers mods = event->modifiers();
  const int key = event->key();

  // Alt+digit: the account at that index of the account bar.
  if ((mods & Qt::AltModifier) && !(mods & (Qt::ControlModifier | Qt::MetaModifier)) && key >= Qt::Key_0 && key <= Qt::Key_9) {
    // The digit is the index itself: Alt+0 is the first entry, and with three entries Alt+2 is the
    // last. Alt+3 then runs no command and is turned away by the modifier test below.
    const qint64 index = key - Qt::Key_0;
    if (index < ports_->accountCount()) {
      run(KeyCommand::SelectAccount, {{}, index});
      return true;
    }
  }
  const ShortcutPorts::Window window = ports_->keyWindow();
  const bool reader = window == ShortcutPorts::Window::Reader;
  const bool mainWin = window == ShortcutPorts::Window::Main;
  // Send from a composer, even while the cursor is in its body.
  if (window == ShortcutPorts::Window::Composer && (mods & Qt::ControlModifier) && (mods & Qt::ShiftModifier) && is(c, 'd')) {
    run(KeyCommand::SendComposer);
    return true;
  }
  // The single keys below would otherwise be taken out of what the user types. Sending from a
  // composer has to stay above this line, because the cursor is normally in text there.
  if (KFocus::isTextInput()) return false;
  if (reader && !focusInside(ports_->attachmentStrip()) && is(c, 'o')) {
    run(KeyCommand::CloseReader);
    return true;
  }
  // characters() turns Ctrl+D into "d", so without this test a menu shortcut would also run the
  // plain key's command. Shift is let through, since characters such as "#" and "!" may need it.
  if (mods & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier)) return false;
  if (!mainWin && !reader) return false;
  // These keys are left to the widget that has the focus: Right to the conversation table, the
  // arrows and Space to the attachment strip. Left in the table still goes on to baseSet.
  if (key == Qt::Key_Right && focusInside(ports_->conversationTable())) return false;
  if ((key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Space) && focusInside(ports_->attachmentStrip())) return false;
  // Held down, a destructive key acts once: the repeats are swallowed, never passed on.
  if (event->isAutoRepeat() && isDestructive(c, key)) return true;

  // Read afresh for each key and before either set, since both take their choices from prefs_.
  prefs_ = ports_->prefs();
  if (baseSet(c, key, mainWin, reader, event)) return true;
  if (prefs_.gmailShortcuts && secondSet(c, key, mainWin, reader)) return true;
  return false;
}

// The rows, Space and the arrows belong to the main window and Escape to the reader; the label and
// folder menus, Backspace and Delete work in both.
bool ShortcutKeys::baseSet(const QString& c, int key, bool mainWin, bool reader, const QKeyEvent*) {
  if (mainWin) {
    static constexpr KeyRow kMain[] = {
        {'d', KeyCommand::DispatchMenu, 0},  {'g', KeyCommand::GoToFolderMenu, 0}, {'o', KeyCommand::OpenMessage, 0},
        {'1', KeyCommand::ToggleFilter, 1},  {'2', KeyCommand::ToggleFilter, 2},   {'4', KeyCommand::ToggleFilter, 4},
        {'3', KeyCommand::ToggleFilter, 3},  {'/', KeyCommand::SearchFolder, 0},
    };
    if (runRow(kMain, c)) return true;
    if (key == Qt::Key_Space) {
      run(KeyCommand::OpenMessage);
      return true;
    }
    if (key == Qt::Key_Left || key == Qt::Key_Right) {
      run(KeyCommand::ShowReadingPane, {{}, key == Qt::Key_Right ? 1 : 0});
      return true;
    }
  } else if (reader && key == Qt::Key_Escape) {
    run(KeyCommand::CloseReader);
    return true;
  }
  if (is(c, 'l') || is(c, 'v')) {
    run(is(c, 'l') ? KeyCommand::LabelMenu : KeyCommand::FolderMenu);
    return true;
  }
  // Backspace archives only from the message body (never from text typed in it).
  if (key == Qt::Key_Backspace && focusInside(ports_->bodyWebView()) && !prefs_.invertedArchive) {
    run(KeyCommand::Archive);
    return true;
  }
  // With invertedArchive set, Delete moves to the trash and Backspace in the body does nothing in
  // this set; without it both archive.
  if (key == Qt::Key_Delete) {
    run(prefs_.invertedArchive ? KeyCommand::Trash : KeyCommand::Archive);
    return true;
  }
  return false;
}

bool ShortcutKeys::secondSet(const QString& c, int key, bool mainWin, bool reader) {
  if (mainWin) {
    if (is(c, 'c')) return run(KeyCommand::NewMessage), true;
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // value(0) gives a null pointer for an empty list instead of failing. With several messages
      // selected, the first one alone is opened: a draft or local message for editing, another for
      // reading.
      const LightModelPtr lm = messages(reader).value(0);
      if (!lm) return false;  // nothing selected: nothing to open
      const bool edit = lm->isFolderDraft() || lm->isLocal();
      run(edit ? KeyCommand::EditMessage : KeyCommand::ReadWindow, {{lm}, 0});
      return true;
    }
    static constexpr KeyRow kMain[] = {
        {'y', KeyCommand::RemoveFromFolder, 0}, {'#', KeyCommand::Trash, 0}, {'+', KeyCommand::Mark, 7},
        {'-', KeyCommand::Mark, 8},             {'!', KeyCommand::Mark, 5},  {'j', KeyCommand::NextRow, 0},
        {'k', KeyCommand::PrevRow, 0},
    };
    if (runRow(kMain, c)) return true;
    if (is(c, 'm')) {
      run(KeyCommand::Mute, {messages(reader), 1});
      return true;
    }
    if (is(c, 'f')) {
      // Called for its effect: it fills messages_, which composers() reads.
      messages(reader);
      composers(KeyCommand::Forward);
      return true;
    }
    if (is(c, '[') || is(c, ']')) {
      // Two commands for one key, in this order: the removal, then the move, to the previous row
      // for "[" and the next for "]".
      run(KeyCommand::RemoveFromFolder);
      run(is(c, '[') ? KeyCommand::PrevRow : KeyCommand::NextRow);
      return true;
    }
  }
  if (is(c, 'r') || is(c, 'a')) {
    messages(reader);
    // "a" replies to all whatever the preference says; "r" does so when replyAll is set.
    composers(is(c, 'a') || prefs_.replyAll ? KeyCommand::ReplyAll : KeyCommand::Reply);
    return true;
  }
  if (is(c, 's')) {
    const LightModelPtr lm = messages(reader).value(0);
    if (!lm) return false;
    // The first message alone chooses between starring (3) and unstarring (4), and the command
    // carries just that code.
    run(KeyCommand::Mark, {{}, lm->isFolderStarred() ? 4 : 3});
    return true;
  }
  if (is(c, 'n') || is(c, 'p')) {
    // The comparison swaps the two keys when invertedConversation is set: "n" gives true != true,
    // so the previous row, and "p" gives false != true, so the next.
    const bool next = is(c, 'n') != prefs_.invertedConversation;
    run(next ? KeyCommand::NextBodyRow : KeyCommand::PrevBodyRow);
    return true;
  }
  if (is(c, 'e')) return run(KeyCommand::Archive), true;
  if (is(c, 'i')) return run(KeyCommand::Mark, {{}, 2}), true;
  if (is(c, 'u')) return run(KeyCommand::Mark, {{}, 1}), true;
  return false;
}

bool ShortcutKeys::holdsCharacter(QChar c, bool secondSetOn) {
  // The characters baseSet and secondSet compare, in that order.
  static const QString kBase = QStringLiteral("dgo1234/");
  static const QString kSecond = QStringLiteral("lvcy#+-!jkmf[]raspnieu");
  // The strings hold lower-case letters, so "D" is looked up as "d", in line with characters().
  const QChar lower = c.toLower();
  return kBase.contains(lower) || (secondSetOn && kSecond.contains(lower));
}

}  // namespace skylark
