// Pastes and drops into the body editor. The engine's own paste and drop never run: the page
// script cancels pastes and asks us, and drops are taken from the engine's input widget before it
// sees them. We read the data ourselves, sort it item by item (local files, image data, HTML,
// text), and put each item in with one undoable insert. The clipboard is only read.
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QUrl>
#include <QWebEngineScript>

#include "composer/view/EditorWebView.h"
#include "core/Localized.h"
#include "core/PasteSanitizer.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/web/EditorSchemeHandler.h"
#include "platform/web/PolicyPage.h"

namespace skylark {

namespace {

// What one drop or paste brings, copied out of the mime data while it exists.
struct Offer {
  QStringList files;      // local paths, in the data's order
  QByteArray image;       // encoded image data
  QString imageType;      // its extension: png, jpeg, gif
  QImage rawImage;        // an image given only as a picture (written as PNG off the main thread)
  QString html;
  QString text;
  bool plainOnly = false;
};

Offer offerFrom(const QMimeData* data, bool plainOnly) {
  Offer o;
  o.plainOnly = plainOnly;
  if (!data) return o;
  if (!plainOnly) {
    for (const QUrl& url : data->urls())
      if (url.isLocalFile()) o.files << url.toLocalFile();
    if (o.files.isEmpty()) {
      for (const auto& [mime, ext] : {std::pair{"image/jpeg", "jpeg"}, std::pair{"image/png", "png"}, std::pair{"image/gif", "gif"}}) {
        if (!data->hasFormat(QLatin1String(mime))) continue;
        o.image = data->data(QLatin1String(mime));
        o.imageType = QLatin1String(ext);
        if (!o.image.isEmpty()) break;
      }
      if (o.image.isEmpty() && data->hasImage()) o.rawImage = qvariant_cast<QImage>(data->imageData());
    }
    if (o.files.isEmpty() && o.image.isEmpty() && o.rawImage.isNull() && data->hasHtml()) o.html = data->html();
  }
  if (o.html.isEmpty() && o.files.isEmpty() && o.image.isEmpty() && o.rawImage.isNull() && data->hasText()) o.text = data->text();
  return o;
}

bool alwaysAttached(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  return suffix.endsWith(QLatin1String("pdf")) || suffix.endsWith(QLatin1String("psd"));
}

}  // namespace

// One paste or drop on its way: the items in order, each made off the main thread.
struct EditorWebView::PasteJob {
  enum class Kind { Markup, ImageData, ImageFile, Attachment, TooLarge, Folder };
  struct Item {
    Kind kind;
    QString path;      // a file
    QByteArray bytes;  // image data
    QString name;      // the stored name wanted for image data
    QString markup;    // clean markup
  };
  std::vector<Item> items;
  size_t next = 0;
  std::function<void()> done;
};

namespace {

// Off the main thread: the items of an offer. Files are tested as images by their header (the
// reader reads no more), and their sizes against the inline limit.
std::vector<EditorWebView::PasteJob::Item> sortOffer(Offer o) {
  using Kind = EditorWebView::PasteJob::Kind;
  std::vector<EditorWebView::PasteJob::Item> items;
  for (const QString& path : o.files) {
    const QFileInfo info(path);
    if (info.isDir()) {
      items.push_back({Kind::Folder, path, {}, {}, {}});
    } else if (alwaysAttached(path) || !info.isFile()) {
      items.push_back({Kind::Attachment, path, {}, {}, {}});
    } else {
      QImageReader reader(path);
      if (!reader.canRead()) items.push_back({Kind::Attachment, path, {}, {}, {}});
      else if (info.size() > EditorWebView::kMaxInlineImageBytes) items.push_back({Kind::TooLarge, path, {}, {}, {}});
      else items.push_back({Kind::ImageFile, path, {}, {}, {}});
    }
  }
  if (!o.rawImage.isNull()) {
    QBuffer buffer(&o.image);
    buffer.open(QIODevice::WriteOnly);
    o.rawImage.save(&buffer, "PNG");
    o.imageType = QStringLiteral("png");
  }
  if (!o.image.isEmpty() && qint64(o.image.size()) <= EditorWebView::kMaxInlineImageBytes) {
    items.push_back({Kind::ImageData, {}, o.image, QStringLiteral("image.") + o.imageType, {}});
  }
  if (!o.html.isEmpty() && o.html.size() <= EditorWebView::kMaxPasteBytes) {
    PasteImageSources sources;
    sources.ownSchemes = {QLatin1String(kEditScheme)};
    sources.maxDataUriBytes = EditorWebView::kMaxInlineImageBytes;
    items.push_back({Kind::Markup, {}, {}, {}, PasteSanitizer::sanitize(o.html, sources).html});
  } else if (!o.text.isEmpty() && o.text.size() <= EditorWebView::kMaxPasteBytes) {
    items.push_back({Kind::Markup, {}, {}, {}, PasteSanitizer::plainTextHtml(o.text)});
  }
  return items;
}

QString callOf(const char* function, const QJsonArray& arguments) {
  // One JSON argument list, never code made of what was pasted.
  const QString literal = QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact));
  return QStringLiteral("(function(a){var e=window.skylarkEditor;return e?e.%1.apply(e,a):false;})(%2)")
      .arg(QLatin1String(function), literal);
}

}  // namespace

void EditorWebView::paste() {
  insertFrom(QApplication::clipboard()->mimeData(), textOnly_);
}

void EditorWebView::pasteAsPlainText() {
  insertFrom(QApplication::clipboard()->mimeData(), true);
}

bool EditorWebView::refusesDrag(const QMimeData* data) const {
  if (textOnly_ || !data) return true;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir()) return true;
  return false;
}

void EditorWebView::insertFrom(const QMimeData* data, bool plainOnly, std::function<void()> done) {
  Offer offer = offerFrom(data, plainOnly || textOnly_);
  if (!pasteQueue_) pasteQueue_ = SerialQueue::create(QStringLiteral("editor paste"), QueuePriority::High);
  QPointer<EditorWebView> self(this);
  pasteQueue_->async([self, offer = std::move(offer), done = std::move(done)]() mutable {
    auto job = std::make_shared<PasteJob>();
    job->items = sortOffer(std::move(offer));
    job->done = std::move(done);
    MainQueue::shared()->async([self, job] {
      if (self) self->runPaste(job);
    });
  });
}

void EditorWebView::notice(const QString& message, const QString& detail) {
  emit pasteNotice(message, detail);
  if (owner_) owner_->pasteNotice(message, detail);
}

void EditorWebView::runPaste(std::shared_ptr<PasteJob> job) {
  using Kind = PasteJob::Kind;
  if (job->next >= job->items.size() || !page_) {
    if (job->done) job->done();
    emit pasted();
    return;
  }
  PasteJob::Item& item = job->items[job->next++];
  QPointer<EditorWebView> self(this);
  const auto next = [self, job](const QVariant&) {
    if (self) self->runPaste(job);
  };
  const QString name = QFileInfo(item.path).fileName();
  // A stored image goes in by its own address on our scheme, set by the page on an element.
  const auto inlineStored = [self, job, next](const QString& stored) {
    if (!self) return;
    const QString folder = QDir(self->imageFolder_).absolutePath();
    const QString relative = stored.isEmpty() ? QString() : QDir(folder).relativeFilePath(stored);
    if (relative.isEmpty() || relative.startsWith(QLatin1String(".."))) {
      self->notice(L("An image was not added"), L("This text takes no images."));
      return next({});
    }
    const QUrl src = EditorSchemeHandler::imageUrl(self->page_->policy().ownUrl, relative, ++self->imageVersion_);
    self->script(callOf("insertImage", QJsonArray{QJsonObject{{QStringLiteral("src"), src.toString(QUrl::FullyEncoded)},
                                                              {QStringLiteral("alt"), QFileInfo(relative).fileName()}}}),
                 next);
  };
  switch (item.kind) {
    case Kind::Markup:
      return script(callOf("insertPasted", QJsonArray{item.markup}), next);
    case Kind::ImageData:
      if (!owner_) return inlineStored({});
      return owner_->storeInlineImage(item.name, item.bytes, inlineStored);
    case Kind::ImageFile:
      if (!owner_) return inlineStored({});
      return owner_->storeInlineImageFile(item.path, inlineStored);
    case Kind::TooLarge:
      if (owner_ && owner_->attachFile(item.path))
        notice(L("%1 was attached").arg(name), L("Images larger than 25 MB are attached rather than shown in the text."));
      else
        notice(L("%1 was not added").arg(name), L("The image is larger than 25 MB."));
      return next({});
    case Kind::Attachment:
      if (!owner_ || !owner_->attachFile(item.path)) notice(L("%1 was not added").arg(name), L("This text takes no attachments."));
      return next({});
    case Kind::Folder:
      notice(L("%1 was not added").arg(name), L("Folders cannot be put into the text."));
      return next({});
  }
}

bool EditorWebView::dragEvent(QEvent* event) {
  // Drags over the engine's input widget: refused or taken here; the engine never gets a drop.
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      if (refusesDrag(drag->mimeData())) drag->ignore();
      else drag->acceptProposedAction();
      return true;
    }
    case QEvent::DragLeave:
      return true;
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      if (refusesDrag(drop->mimeData())) {
        drop->ignore();
        return true;
      }
      drop->acceptProposedAction();
      const QPointF at = drop->position();
      // The data goes with the event: it is copied now; the caret goes where it was dropped.
      auto copy = std::make_shared<QMimeData>();
      for (const QString& format : drop->mimeData()->formats()) copy->setData(format, drop->mimeData()->data(format));
      if (drop->mimeData()->hasImage()) copy->setImageData(drop->mimeData()->imageData());
      QPointer<EditorWebView> self(this);
      script(callOf("caretAt", QJsonArray{at.x(), at.y()}), [self, copy](const QVariant&) {
        if (self) self->insertFrom(copy.get(), false);
      });
      return true;
    }
    default:
      return false;
  }
}

}  // namespace skylark
