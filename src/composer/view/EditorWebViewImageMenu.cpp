// The body editor's context menu. A draft image (one the user pasted or dropped, served from the
// draft's folder under this editor's own address) offers Save Image and Show in Finder; nothing
// else in the page can make the menu read or show a file of this computer, whatever its markup
// names. The editing items follow.
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QWebEngineContextMenuRequest>

#include "composer/view/EditorWebView.h"
#include "core/Localized.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SafePath.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/ui/KMenu.h"
#include "platform/ui/KMenuItem.h"
#include "platform/web/EditorSchemeHandler.h"

namespace skylark {

namespace {

const QString kSaveImage = QStringLiteral("Save Image");
const QString kShowInFinder = QStringLiteral("Show in Finder");
const QString kImageDomain = QStringLiteral("skylark.editor");

}  // namespace

QString EditorWebView::draftImageFile(const QUrl& url) const {
  if (url.scheme() != QLatin1String(kEditScheme) || imageFolder_.isEmpty() || !page_) return {};
  // Only this page's own host: another editor's address, or one written into the markup by a
  // paste, names nothing here.
  if (url.host() != page_->policy().ownUrl.host()) return {};
  const QString path = url.path();
  if (!path.startsWith(QLatin1String("/img/"))) return {};
  const QString name = path.mid(5);
  if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name == QLatin1String(".") || name == QLatin1String(".."))
    return {};
  const QString file = QDir(imageFolder_).filePath(name);
  const QFileInfo info(file);
  if (!PathLiesUnder(file, imageFolder_) || info.isSymLink() || !info.isFile()) return {};
  return file;
}

QStringList EditorWebView::contextMenuTitles(const MenuTarget& target) const {
  QStringList titles;
  if (target.isImage && !draftImageFile(target.mediaUrl).isEmpty()) titles << kSaveImage << kShowInFinder;
  if (target.hasSelection) titles << QStringLiteral("Cut") << QStringLiteral("Copy");
  titles << QStringLiteral("Paste") << QStringLiteral("Paste and Match Style") << QStringLiteral("Select All");
  return titles;
}

QString EditorWebView::proposedImageName(const QString& file) {
  const QFileInfo info(file);
  const QMimeType type = QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchContent);
  const QString suffix = type.preferredSuffix();
  QString base = info.completeBaseName();
  if (base.isEmpty()) base = QStringLiteral("Image");
  if (suffix.isEmpty()) return info.fileName().isEmpty() ? QStringLiteral("Image.png") : info.fileName();
  return base + u'.' + suffix;
}

Error EditorWebView::saveImageCopy(const QString& file, const QString& destination) {
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly))
    return Error(kImageDomain, 5, L("The image could not be read: %1").arg(in.errorString()));
  // Written beside the target and renamed over it once whole: a file already there is replaced
  // (the dialog asked), and a failed copy leaves it as it was.
  QSaveFile out(destination);
  out.setDirectWriteFallback(false);
  if (!out.open(QIODevice::WriteOnly))
    return Error(kImageDomain, 5, L("The image could not be saved to “%1”: %2").arg(destination, out.errorString()));
  QByteArray chunk;
  while (!(chunk = in.read(1 << 20)).isEmpty())
    if (out.write(chunk) != chunk.size()) {
      out.cancelWriting();
      return Error(kImageDomain, 5, L("The image could not be saved to “%1”: %2").arg(destination, out.errorString()));
    }
  if (in.error() != QFileDevice::NoError) {
    out.cancelWriting();
    return Error(kImageDomain, 5, L("The image could not be read: %1").arg(in.errorString()));
  }
  if (!out.commit()) return Error(kImageDomain, 5, L("The image could not be saved to “%1”: %2").arg(destination, out.errorString()));
  return {};
}

void EditorWebView::saveImageAs(const QString& file) {
  QString folder = owner_ ? owner_->imageSaveFolder() : QString();
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
  // The dialog asks before a file already there is replaced.
  const QString destination = QFileDialog::getSaveFileName(this, L("Save Image."), QDir(folder).filePath(proposedImageName(file)));
  if (destination.isEmpty()) return;
  if (!pasteQueue_) pasteQueue_ = SerialQueue::create(QStringLiteral("editor paste"), QueuePriority::High);
  QPointer<EditorWebView> self(this);
  pasteQueue_->async([self, file, destination] {
    const Error error = saveImageCopy(file, destination);
    if (error.ok()) return;
    MainQueue::shared()->async([self, error] {
      if (self) self->notice(L("The image was not saved"), error.description);
    });
  });
}

void EditorWebView::showContextMenu(const QPoint& position) {
  if (!page_) return;
  // The engine's request says what lies under the pointer; a menu asked for by the program itself
  // (the keyboard's menu key, a test) has none and gets the items of plain text.
  QWebEngineContextMenuRequest* request = lastContextMenuRequest();
  MenuTarget target;
  if (request) {
    target.mediaUrl = request->mediaUrl();
    target.isImage = request->mediaType() == QWebEngineContextMenuRequest::MediaTypeImage;
    target.hasSelection = !request->selectedText().isEmpty();
  }
  const QString file = target.isImage ? draftImageFile(target.mediaUrl) : QString();
  auto* menu = new KMenu(QString(), this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<EditorWebView> self(this);
  // A misspelled word under the pointer: the checker's guesses first, each replacing it undoably.
  if (request && !request->misspelledWord().isEmpty()) {
    const QStringList guesses = request->spellCheckerSuggestions().mid(0, 10);
    for (const QString& guess : guesses)
      menu->addItem(guess, {})->setBlock([self, guess](KMenuItem*) {
        if (self) self->replaceMisspelledWord(guess);
      });
    if (guesses.isEmpty()) menu->addItem(L("No Guesses Found"), {})->setEnabled(false);
    menu->addSeparatorItem();
  }
  menu_ = menu;
  for (const QString& title : contextMenuTitles(target)) {
    KMenuItem* item = menu->addItem(L(title), {});
    if (title == kSaveImage) {
      // The dialog runs once the menu has gone, never inside the menu's own handling.
      item->setBlock([self, file](KMenuItem*) {
        QMetaObject::invokeMethod(
            self, [self, file] { if (self) self->saveImageAs(file); }, Qt::QueuedConnection);
      });
    } else if (title == kShowInFinder) {
      item->setBlock([self, file](KMenuItem*) {
        if (self && !(self->owner_ && self->owner_->revealFile(file)))
          self->notice(L("The image cannot be shown in a folder here"), QFileInfo(file).fileName());
      });
    } else {
      const QWebEnginePage::WebAction action = title == QLatin1String("Cut")         ? QWebEnginePage::Cut
                                               : title == QLatin1String("Copy")      ? QWebEnginePage::Copy
                                               : title == QLatin1String("Select All") ? QWebEnginePage::SelectAll
                                                                                      : QWebEnginePage::NoWebAction;
      const bool plain = title == QLatin1String("Paste and Match Style");
      item->setBlock([self, action, plain](KMenuItem*) {
        if (!self) return;
        if (action != QWebEnginePage::NoWebAction) self->triggerPageAction(action);
        else plain ? self->pasteAsPlainText() : self->paste();
      });
    }
  }
  // The window's own items (the source sheet) last.
  if (menuAdditions_) menuAdditions_(menu);
  lastMenu_ = menu;
  menu->popUp(this, position);
}

}  // namespace skylark
