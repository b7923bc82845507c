// What a command needs that this build does not have yet, as the tool tip of its disabled item
// says it: the menus never offer an item that does nothing, and never answer one with a dialog.
#pragma once

#include <QByteArray>
#include <QString>

namespace skylark {

// The parts still to come that menu items and keys wait for.
enum class MissingPart { None, Composer, Preferences, PageSetup, OperationsWindow, AddressBook,
                         ActivityWindow, Rules, PluginManager, LogWindow, Reminders, SendTo, MessageLinks, SenderPictures,
                         FolderCache, WebAddress, FontPanel, ColorPanel };

// The part a main-menu item (by tag for the tagged items, else by action) waits for; None when it
// waits for nothing this build lacks.
MissingPart missingPartOfItem(qint64 tag, const QByteArray& action);

// "Needs the message composer, which this build does not have yet."
QString missingPartText(MissingPart part);

}  // namespace skylark
