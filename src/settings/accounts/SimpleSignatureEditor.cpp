// The QTextEdit signature editor: loads finish on the next turn of the main queue, as a page's do.
#include "settings/accounts/SimpleSignatureEditor.h"

#include <QBuffer>
#include <QFileInfo>
#include <QInputDialog>
#include <QMimeData>
#include <QPointer>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include "core/Localized.h"
#include "platform/foundation/MainQueue.h"

namespace skylark {

SimpleSignatureEditor::SimpleSignatureEditor(QWidget* parent) : QTextEdit(parent) {
  setObjectName(QStringLiteral("SignatureEditor"));
  setAcceptRichText(true);
  connect(this, &QTextEdit::textChanged, this, [this] {
    if (!loading_ && loaded_ && delegate_.edited) delegate_.edited(generation_);
  });
}

void SimpleSignatureEditor::load(const QString& html, const QMap<QString, QImage>& images, quint64 generation) {
  generation_ = generation;
  loaded_ = false;
  loading_ = true;
  document()->clear();
  for (auto it = images.cbegin(); it != images.cend(); ++it) document()->addResource(QTextDocument::ImageResource, QUrl(it.key()), it.value());
  setHtml(html);
  document()->setModified(false);
  loading_ = false;
  QPointer<SimpleSignatureEditor> self(this);
  MainQueue::shared()->async([self, generation] {
    if (self && self->generation_ == generation) self->loaded_ = true;
  });
}

bool SimpleSignatureEditor::insertImage(quint64 generation, const QString& url, const QImage& image) {
  if (generation != generation_ || !loaded_) return false;
  document()->addResource(QTextDocument::ImageResource, QUrl(url), image);
  QTextImageFormat format;
  format.setName(url);
  // Wide pictures are shown at the editor's width; the file keeps its size.
  if (image.width() > 400) {
    format.setWidth(400);
    format.setHeight(400.0 * image.height() / std::max(1, image.width()));
  }
  textCursor().insertImage(format);
  return true;
}

void SimpleSignatureEditor::insertLink() {
  bool ok = false;
  const QString url = QInputDialog::getText(this, L("Insert Link"), L("Link address:"), QLineEdit::Normal, QStringLiteral("https://"), &ok);
  if (!ok || url.trimmed().isEmpty()) return;
  QTextCursor cursor = textCursor();
  QTextCharFormat format;
  format.setAnchor(true);
  format.setAnchorHref(url.trimmed());
  format.setForeground(palette().link());
  format.setFontUnderline(true);
  if (cursor.hasSelection()) cursor.mergeCharFormat(format);
  else cursor.insertText(url.trimmed(), format);
}

bool SimpleSignatureEditor::canInsertFromMimeData(const QMimeData* source) const {
  return source->hasImage() || source->hasUrls() || QTextEdit::canInsertFromMimeData(source);
}

void SimpleSignatureEditor::insertFromMimeData(const QMimeData* source) {
  // Pictures go to the pane, which stores a checked copy and answers its URL; dropped files never
  // enter the document by their own path.
  if (source->hasUrls()) {
    for (const QUrl& url : source->urls())
      if (url.isLocalFile() && delegate_.dropped) delegate_.dropped(generation_, QFileInfo(url.toLocalFile()).fileName(), {}, url.toLocalFile());
    return;
  }
  if (source->hasImage()) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    qvariant_cast<QImage>(source->imageData()).save(&buffer, "PNG");
    if (delegate_.dropped) delegate_.dropped(generation_, QStringLiteral("image.png"), bytes, {});
    return;
  }
  if (source->hasHtml()) {
    // Pasted markup is inserted as text formatting only; its images and links to elsewhere are
    // not fetched, and the save sanitises what remains.
    textCursor().insertHtml(source->html());
    return;
  }
  QTextEdit::insertFromMimeData(source);
}

QVariant SimpleSignatureEditor::loadResource(int type, const QUrl& name) {
  // Only what the pane handed in: nothing is read from disk or network here.
  if (type == QTextDocument::ImageResource) return {};
  return QTextEdit::loadResource(type, name);
}

}  // namespace skylark
