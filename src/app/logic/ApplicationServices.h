// The small application-wide services of the controller that need no window: the system-version
// class, other editions' data folders, the Help menu's items, the web fetch, zipping, which web
// addresses may open without asking, and a few list utilities.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <optional>

#include "platform/foundation/Error.h"

namespace skylark {

class Desktop;
class Dialogs;

// One item of the Help menu as the menu layer builds it: a title, the action sent to the first
// responder and the name of its 16-point image; a separator has neither.
struct HelpMenuItemDescriptor {
  QString title;
  QString action;
  QString image;
  bool separator = false;
};

// How a web address found in mail or a document may be opened.
enum class UrlOpening {
  Direct,  // http, https and mailto: the default application opens it
  Ask,     // any other scheme: only after the user agrees
  Never,   // empty or unparsable
};

namespace ApplicationServices {

// Linux has one system-version class, the modern one.
inline constexpr qint64 kOSXVERSION = 3;

// The editions of the program whose data folders a user may have: a Flatpak install (its
// application id a build setting) and a Beta beside the main one, and the main edition itself.
struct Edition {
  QString identifier;   // the Flatpak application id, or the data folder's own name
  QString displayName;
  QString dataFolder;   // for the home folder asked about; not tested for existence
};
inline constexpr const char* kFlatpakAppId = "org.skylark.Skylark";
// The table for `home` ("" is the user's own home), in this order: Flatpak, Beta, main.
QList<Edition> editions(const QString& home);
// The editions' data folders for `home`.
QStringList bundleListPaths(const QString& home);
// The same without the folder this program runs on (`running`; "" is DataFolder::root()),
// canonical paths compared so that a link to it is dropped too.
QStringList otherBundleListPaths(const QString& home, const QString& running = QString());

QList<HelpMenuItemDescriptor> HelpMenuItems();

// A GET of the address, http or https only, redirects followed only to http or https; the body
// when the answer is 200 within the time-out, else nothing. Blocks the calling thread, which runs
// its own event loop meanwhile (any thread will do).
inline constexpr std::chrono::milliseconds kGetUrlTimeout{10000};
std::optional<QByteArray> GetUrl(const QString& address, std::chrono::milliseconds timeout = kGetUrlTimeout);

UrlOpening openingForUrl(const QUrl& url);

// Main thread. Opens the address with the desktop's default application, in the background
// when asked to or when the preference says so; an address of any scheme but http, https and
// mailto opens only after the user agreed in the alert. True when it was handed to the desktop.
bool OpenURL(const QUrl& url, bool inBackground, Desktop& desktop, Dialogs* dialogs);

// Adds the file or folder (recursively, under its own name) to the archive, made when missing.
// Links are not followed and not stored. An error of code 50000 names both paths and the cause;
// it is logged too.
Error Zip(const QString& sourcePath, const QString& archivePath);

// The paths whose extension, ignoring case, is "eml" or "emlx", in their order.
QStringList filterEmlEmlx(const QStringList& paths);

// The folder of a message's attachments under the base folder (the message id made one safe
// component, the whole cut to 254 characters); "" when it would not lie inside the base.
QString attachmentPath(const QString& baseFolder, const QString& messageId);

}  // namespace ApplicationServices
}  // namespace skylark
