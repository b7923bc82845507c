// The parts the menu items wait for, by tag and by action.
#include "app/menus/MissingParts.h"

#include <QCoreApplication>
#include <QHash>

namespace skylark {

namespace {

// Decides why a menu item is disabled and puts that reason into words. One function maps an item's
// tag or action to the part it waits for, and the other turns that part into the translated
// sentence for the tool tip. Neither keeps state beyond two constant tables, so they can be called
// in any order.
QString tr(const char* english) { return QCoreApplication::translate("MainMenu", english); }

}  // namespace

// The tag is tried first and wins over the action: tag 122 gives PageSetup whatever the action is.
// A tag without an entry falls through to the action, so tag 5 with "support:" still gives
// WebAddress, while an item found in neither table gives None.
MissingPart missingPartOfItem(qint64 tag, const QByteArray& action) {
  using P = MissingPart;
  // Both tables are built on the first call and shared by later ones.
  static const QHash<qint64, P> byTag{
      {122, P::PageSetup}, {1446, P::MessageLinks}};
  static const QHash<QByteArray, P> byAction{
      // The desktop's font and colour panels: the composer's toolbar sets the selection's.
      {"orderFrontFontPanel:", P::FontPanel},
      {"orderFrontColorPanel:", P::ColorPanel},
      // The Help pages live below the build's web address.
      {"email:", P::WebAddress}, {"support:", P::WebAddress}, {"Shorcuts:", P::WebAddress}, {"ManualIndex:", P::WebAddress},
      {"mascheck:", P::WebAddress}};
  // Tag 0 means untagged and must never match by tag.
  if (const auto it = byTag.constFind(tag); tag != 0 && it != byTag.cend()) return *it;
  return byAction.value(action, P::None);
}

QString missingPartText(MissingPart part) {
  using P = MissingPart;
  // With no default label, compilers can warn when a new enumerator has no sentence here.
  switch (part) {
    // None leaves the switch and gets the general text at the end, as would a value outside the
    // enumeration.
    case P::None: break;
    case P::Composer: return tr("Needs the message composer, which this build does not have yet.");
    case P::Preferences: return tr("Needs the preferences window, which this build does not have yet.");
    case P::PageSetup: return tr("Needs the page set-up dialog, which this build does not have yet.");
    case P::OperationsWindow: return tr("Needs the operations window, which this build does not have yet.");
    case P::AddressBook: return tr("Needs the address book, which this build does not have yet.");
    case P::ActivityWindow: return tr("Needs the activity window, which this build does not have yet.");
    case P::Rules: return tr("Needs the rules, which this build does not have yet.");
    case P::PluginManager: return tr("Needs the plug-in manager, which this build does not have yet.");
    case P::LogWindow: return tr("Needs the log window, which this build does not have yet.");
    case P::Reminders: return tr("Needs reminders, which this build does not have yet.");
    case P::SendTo: return tr("Needs sending to other programs, which this build does not have yet.");
    case P::MessageLinks: return tr("Needs message links, which this build does not have yet.");
    case P::SenderPictures: return tr("Needs sender pictures, which this build does not have yet.");
    case P::WebAddress: return tr("This build was made without a web address for its pages.");
    case P::FontPanel: return tr("Needs a font panel, which this build does not have yet; the composer's toolbar sets the font of the selection.");
    case P::ColorPanel: return tr("Needs a colour panel, which this build does not have yet; the composer's toolbar sets the colour of the selection.");
    case P::FolderCache: return tr("Needs the folder cache tools, which this build does not have yet.");
  }
  return tr("Not available yet");
}

}  // namespace skylark
