// The fetch runs a private network manager on the caller's thread; the zip is written in process
// by libzip, so a failure is an error value with libzip's reason rather than a tool's stderr.
#include "app/logic/ApplicationServices.h"

#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <zip.h>

#include "app/logic/Desktop.h"
#include "app/logic/Dialogs.h"
#include "app/logic/HelpMenu.h"
#include "core/Const.h"
#include "core/Localized.h"
#include "core/Logic.h"
#include "core/PreferenceModel.h"
#include "platform/foundation/DataFolder.h"
#include "core/LogController.h"
#include "store/MessageRows.h"

namespace skylark::ApplicationServices {
namespace {

// Gathers helpers that need no window. Zipping goes through one routine that opens an archive,
// adds the source and what lies under it, and reports the first failure as an Error, which the
// public entry point logs and returns. The edition table is the one source of data folders, and
// the lists of folders derive from it. The blocking fetch and the URL opener share the http/https
// test, the fetch applying it again to redirects. Opening an address first classifies it, then
// asks the user if needed, and only then hands it to the desktop.
bool isWebScheme(const QString& scheme) {
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

Error zipError(const QString& source, const QString& archive, const QString& reason) {
  // The three-argument arg() fills all places in one pass, so a path that itself contains "%1" is
  // not filled in again.
  return Error(kSkylarkErrorDomain, 50000, QStringLiteral("Cannot Zip File %1 %2 %3").arg(source, archive, reason));
}

QString libzipReason(zip_t* archive) {
  return QString::fromUtf8(zip_strerror(archive));
}

// Adds one file or one folder entry; names inside the archive use "/" and are relative to the
// source's parent folder.
bool addEntry(zip_t* archive, const QFileInfo& info, const QString& name, QString* reason) {
  const QByteArray entry = name.toUtf8();
  if (info.isDir()) {
    // Zipping into an archive that already holds this folder entry is no failure: ZIP_ER_EXISTS is
    // accepted and the files below are still added. Any other error ends the run.
    if (zip_dir_add(archive, entry.constData(), ZIP_FL_ENC_UTF_8) < 0 &&
        zip_error_code_zip(zip_get_error(archive)) != ZIP_ER_EXISTS) {
      *reason = libzipReason(archive);
      return false;
    }
    return true;
  }
  const QByteArray path = QFile::encodeName(info.absoluteFilePath());
  // The source only names the file. libzip reads the contents when the archive is closed, so a
  // read failure can first show up at zip_close.
  zip_source_t* src = zip_source_file(archive, path.constData(), 0, -1);
  if (!src) {
    *reason = libzipReason(archive);
    return false;
  }
  // ZIP_FL_OVERWRITE replaces an entry of the same name, so zipping the same file twice leaves one
  // entry. On success the archive owns the source.
  if (zip_file_add(archive, entry.constData(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
    *reason = libzipReason(archive);
    // After a failed add the source still belongs to the caller. The reason is taken first, while
    // the archive holds the error.
    zip_source_free(src);
    return false;
  }
  return true;
}

Error zipInto(const QString& sourcePath, const QString& archivePath) {
  const QFileInfo source(sourcePath);
  // exists() follows links, so a link needs its own test; without it the link's target would be
  // stored.
  if (sourcePath.isEmpty() || !source.exists() || source.isSymLink())
    return zipError(sourcePath, archivePath, QStringLiteral("No such file or folder"));
  if (archivePath.isEmpty()) return zipError(sourcePath, archivePath, QStringLiteral("No archive path"));
  int code = 0;
  // ZIP_CREATE makes a missing archive but opens an existing one, whose other entries are kept.
  zip_t* archive = zip_open(QFile::encodeName(archivePath).constData(), ZIP_CREATE, &code);
  if (!archive) {
    // No archive handle exists here to ask for the reason, so the bare code is turned into text
    // through a temporary zip_error_t.
    zip_error_t err;
    zip_error_init_with_code(&err, code);
    const QString reason = QString::fromUtf8(zip_error_strerror(&err));
    zip_error_fini(&err);
    return zipError(sourcePath, archivePath, reason);
  }
  QString reason;
  bool ok = addEntry(archive, source, source.fileName(), &reason);
  if (ok && source.isDir()) {
    // Names are taken relative to the parent so that the folder itself stays in them: for
    // /home/ann/docs the file /home/ann/docs/a/b.txt becomes "docs/a/b.txt".
    const QDir parent = source.absoluteDir();
    QDirIterator it(source.absoluteFilePath(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (ok && it.hasNext()) {
      it.next();
      const QFileInfo info = it.fileInfo();
      // isDir() and isFile() look through a link at its target, so links are dropped first. What
      // is neither file nor folder, such as a socket or a pipe, is skipped without an error.
      if (info.isSymLink() || (!info.isDir() && !info.isFile())) continue;
      ok = addEntry(archive, info, parent.relativeFilePath(info.absoluteFilePath()), &reason);
    }
  }
  if (!ok) {
    // Discarding closes the archive without writing, so a run that fails halfway leaves an
    // existing archive as it was.
    zip_discard(archive);
    return zipError(sourcePath, archivePath, reason);
  }
  // The archive is written here. A failed close leaves the handle open, so the reason can still be
  // read and the handle must then be discarded.
  if (zip_close(archive) < 0) {
    reason = libzipReason(archive);
    zip_discard(archive);
    return zipError(sourcePath, archivePath, reason);
  }
  return {};
}

}  // namespace

QList<Edition> editions(const QString& home) {
  // cleanPath drops a trailing slash: "/home/ann/" gives "/home/ann", and the main edition's
  // folder becomes "/home/ann/.local/share/Skylark".
  const QString h = QDir::cleanPath(home.isEmpty() ? QDir::homePath() : home);
  const QString share = h + QStringLiteral("/.local/share/");
  return {
      {QString::fromLatin1(kFlatpakAppId), QStringLiteral("Skylark (Flatpak)"),
       h + QStringLiteral("/.var/app/") + QString::fromLatin1(kFlatpakAppId) + QStringLiteral("/data/Skylark")},
      {QStringLiteral("Skylark Beta"), QStringLiteral("Skylark Beta"), share + QStringLiteral("Skylark Beta")},
      {QStringLiteral("Skylark"), QStringLiteral("Skylark"), share + QStringLiteral("Skylark")},
  };
}

QStringList bundleListPaths(const QString& home) {
  QStringList out;
  for (const Edition& e : editions(home)) out << e.dataFolder;
  return out;
}

QStringList otherBundleListPaths(const QString& home, const QString& running) {
  // A folder that does not exist has no canonical path: its cleaned absolute one stands in.
  const auto same = [](const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
  };
  // Both sides of the comparison go through the same normalising step; otherwise a link or a ".."
  // in one of them would make the running edition look like another.
  const QString own = same(running.isEmpty() ? DataFolder::root() : running);
  QStringList out;
  for (const QString& path : bundleListPaths(home))
    if (same(path) != own) out << path;
  return out;
}

QList<HelpMenuItemDescriptor> HelpMenuItems() {
  // The Help menu's one list; the program counts as a store build from start-up on, so the switch
  // alone decides.
  QList<HelpMenuItemDescriptor> items;
  // The skylark:: prefix is needed, because the plain name would find this function itself. A
  // separator becomes a descriptor with empty strings and its flag set.
  for (const HelpMenuItem& item : skylark::HelpMenuItems(Const::sharedConst().hockeyButtons(), true))
    items.append(item.isSeparator() ? HelpMenuItemDescriptor{{}, {}, {}, true} : HelpMenuItemDescriptor{item.title, item.action, item.image});
  return items;
}

std::optional<QByteArray> GetUrl(const QString& address, std::chrono::milliseconds timeout) {
  const QUrl url(address.trimmed(), QUrl::TolerantMode);
  if (!url.isValid() || !isWebScheme(url.scheme()) || url.host().isEmpty()) return std::nullopt;
  QNetworkAccessManager manager;
  QNetworkRequest request(url);
  // With this policy each redirect waits for redirectAllowed(), which the handler below emits only
  // for web schemes; any other target aborts the reply.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  // This limit counts time without progress, while the deadline timer below bounds the whole
  // exchange. A server that trickles bytes would pass the first but not the second.
  request.setTransferTimeout(int(timeout.count()));
  QNetworkReply* reply = manager.get(request);
  QObject::connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
    if (isWebScheme(target.scheme())) emit reply->redirectAllowed();
    else reply->abort();
  });
  QEventLoop loop;
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  deadline.start(timeout);
  // finished is what quits the loop, and abort() emits it too, so the deadline also ends the wait.
  // Entering the loop after the reply has finished would miss the signal.
  if (!reply->isFinished()) loop.exec();
  std::optional<QByteArray> body;
  // An empty 200 answer gives an empty byte array, distinct from nullopt. Other statuses, 204
  // included, give nullopt.
  if (reply->error() == QNetworkReply::NoError &&
      reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200)
    body = reply->readAll();
  // The reply goes before the local manager that is its parent, so it is not deleted twice.
  delete reply;
  return body;
}

UrlOpening openingForUrl(const QUrl& url) {
  if (!url.isValid() || url.isEmpty() || url.scheme().isEmpty()) return UrlOpening::Never;
  const QString scheme = url.scheme().toLower();
  if (isWebScheme(scheme) || scheme == QLatin1String("mailto")) return UrlOpening::Direct;
  return UrlOpening::Ask;
}

bool OpenURL(const QUrl& url, bool inBackground, Desktop& desktop, Dialogs* dialogs) {
  const UrlOpening opening = openingForUrl(url);
  if (opening == UrlOpening::Never) return false;
  if (opening == UrlOpening::Ask) {
    // With nobody to ask, an address that needs consent stays closed.
    if (!dialogs) return false;
    AlertSpec alert;
    alert.messageText = L("Open \"%1\"?").arg(url.toDisplayString());
    alert.informativeText = L("This link leads to neither a web page nor a mail address. Open it only if you trust it.");
    alert.buttons = {L("Cancel"), L("Open")};
    // Buttons count from 0, so 1 is "Open"; every other result counts as a refusal.
    if (dialogs->runAlert(alert) != 1) return false;
  }
  const auto logic = Logic::sharedLogic();
  const auto prefs = logic ? logic->prefs() : nullptr;
  const bool background = inBackground || (prefs && prefs->PrefUseOpenLinkInBackground());
  return desktop.openUrl(url, background);
}

Error Zip(const QString& sourcePath, const QString& archivePath) {
  Error err = zipInto(sourcePath, archivePath);
  if (err) LogController::sharedcontroller().LogError(err, nullptr);
  return err;
}

// Only the part after the last dot counts: "Note.EMLX" is kept and "a.eml.txt" is dropped. The
// files need not exist.
QStringList filterEmlEmlx(const QStringList& paths) {
  QStringList kept;
  for (const QString& p : paths) {
    const QString ext = QFileInfo(p).suffix().toLower();
    if (ext == QLatin1String("eml") || ext == QLatin1String("emlx")) kept.append(p);
  }
  return kept;
}

QString attachmentPath(const QString& baseFolder, const QString& messageId) {
  return MessageRows::attachmentPath(baseFolder, messageId);
}

}  // namespace skylark::ApplicationServices
