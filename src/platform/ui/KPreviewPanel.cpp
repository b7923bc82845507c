/*
 * Shows one file at a time in a window with a stack of three pages: pictures, read-only text, and
 * an icon with name and size. showFile judges the file by its content, has a pool thread read it,
 * and returns; the worker's result comes back as a closure queued to the main thread, which fills
 * a page and switches to it. A generation counter ties each result to the call that asked for it,
 * so a late one is dropped. An image or PDF that yields no picture falls back to the icon page.
 */
#include "platform/ui/KPreviewPanel.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPainter>
#include <QPdfDocument>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QThreadPool>
#include <QVBoxLayout>

#include "platform/ui/KDisplayName.h"
#include "platform/ui/KThumbnailer.h"

namespace skylark {

namespace {
QString tr(const char* text) { return QCoreApplication::translate("Preview", text); }
constexpr int kPictureWidth = 760;

}  // namespace

// The order of the tests matters. An SVG, for instance, is XML and so also counts as plain text;
// asking QImageReader first shows it as a picture wherever Qt can read it, and as source
// otherwise. MatchContent ignores the file's extension, so a PDF named notes.txt is still a PDF.
KPreviewPanel::Kind KPreviewPanel::kindOf(const QString& path) {
  if (path.isEmpty() || !QFileInfo(path).isFile()) return Kind::None;
  static const QMimeDatabase db;
  const QMimeType type = db.mimeTypeForFile(path, QMimeDatabase::MatchContent);
  if (type.inherits(QStringLiteral("application/pdf"))) return Kind::Pdf;
  if (QImageReader(path).canRead()) return Kind::Image;
  // Text is shown only as text: a script shows its source, never runs.
  if (type.inherits(QStringLiteral("text/plain"))) return Kind::Text;
  return Kind::Other;
}

KPreviewPanel::KPreviewPanel(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("previewPanel"));
  resize(800, 640);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  stack_ = new QStackedWidget(this);
  layout->addWidget(stack_);

  pictureScroll_ = new QScrollArea(stack_);
  pictureScroll_->setWidgetResizable(true);
  pictureScroll_->setAlignment(Qt::AlignHCenter);
  // Created without a parent: the scroll area takes ownership in setWidget below.
  pictures_ = new QWidget;
  // Without this the widget would not paint the grey set in its own palette.
  pictures_->setAutoFillBackground(true);
  QPalette grey = pictures_->palette();
  grey.setColor(QPalette::Window, QColor(90, 92, 96));
  pictures_->setPalette(grey);
  picturesLayout_ = new QVBoxLayout(pictures_);
  picturesLayout_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  picturesLayout_->setSpacing(12);
  pictureScroll_->setWidget(pictures_);
  stack_->addWidget(pictureScroll_);

  text_ = new QPlainTextEdit(stack_);
  text_->setReadOnly(true);
  text_->setUndoRedoEnabled(false);
  QFont mono(QStringLiteral("Liberation Mono"));
  mono.setStyleHint(QFont::Monospace);
  mono.setPixelSize(12);
  text_->setFont(mono);
  stack_->addWidget(text_);

  other_ = new QWidget(stack_);
  auto* otherLayout = new QVBoxLayout(other_);
  otherLayout->setAlignment(Qt::AlignCenter);
  otherIcon_ = new QLabel(other_);
  otherIcon_->setAlignment(Qt::AlignCenter);
  otherName_ = new QLabel(other_);
  otherName_->setAlignment(Qt::AlignCenter);
  // QLabel guesses the format by default, so a file name containing tags would be rendered as rich
  // text.
  otherName_->setTextFormat(Qt::PlainText);
  QFont bold = otherName_->font();
  bold.setBold(true);
  bold.setPixelSize(15);
  otherName_->setFont(bold);
  otherSize_ = new QLabel(other_);
  otherSize_->setAlignment(Qt::AlignCenter);
  otherSize_->setTextFormat(Qt::PlainText);
  openWith_ = new QPushButton(tr("Open With\u2026"), other_);
  openWith_->setObjectName(QStringLiteral("previewOpenWith"));
  connect(openWith_, &QPushButton::clicked, this, [this] {
    // The handler and path are read at the click, so the button serves whichever file is shown
    // then.
    if (open_ && !path_.isEmpty()) open_(path_);
  });
  otherLayout->addWidget(otherIcon_);
  otherLayout->addWidget(otherName_);
  otherLayout->addWidget(otherSize_);
  otherLayout->addWidget(openWith_, 0, Qt::AlignHCenter);
  stack_->addWidget(other_);
}

KPreviewPanel::~KPreviewPanel() { ++generation_; }

// The common end of each load. For a file shown by its icon straight away it runs inside showFile,
// so a listener must connect to contentShown before calling that.
void KPreviewPanel::finish() {
  loaded_ = true;
  emit contentShown();
}

// Needs path_ already set. It also replaces the kind found earlier, so kind() answers Other after
// a failed decode and for an empty path.
void KPreviewPanel::showOther() {
  kind_ = Kind::Other;
  otherIcon_->setPixmap(QPixmap::fromImage(KThumbnailer::iconFor(path_, 128)));
  const QFileInfo info(path_);
  otherName_->setText(shownFileName(info.fileName()));
  otherSize_->setText(QLocale().formattedDataSize(info.size()));
  // Without an owner to ask before opening, nothing is offered.
  openWith_->setVisible(bool(open_));
  stack_->setCurrentWidget(other_);
  finish();
}

void KPreviewPanel::showFile(const QString& path) {
  // If A is asked for as 1 and B as 2 before A is read, A's result finds 2 here and is discarded.
  const quint64 generation = ++generation_;
  path_ = path;
  loaded_ = false;
  pages_ = 0;
  setWindowTitle(shownFileName(QFileInfo(path).fileName()));
  // Taking an item out of the layout leaves its label alive as a child of pictures_, so both the
  // widget and the item are deleted.
  while (QLayoutItem* item = picturesLayout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  kind_ = kindOf(path);
  QPointer<KPreviewPanel> self(this);
  // Called on the worker thread. The closure is queued to qApp rather than to the panel, which may
  // be gone by then; self and the generation are tested only on the main thread, where the panel
  // lives and changes. QPixmap and widgets are likewise touched only inside apply.
  const auto deliver = [self, generation](std::function<void(KPreviewPanel&)> apply) {
    QMetaObject::invokeMethod(qApp, [self, generation, apply = std::move(apply)] {
      if (self && self->generation_ == generation) apply(*self);
    }, Qt::QueuedConnection);
  };
  switch (kind_) {
    case Kind::None:
    case Kind::Other:
      showOther();
      return;
    case Kind::Image:
      QThreadPool::globalInstance()->start([path, deliver] {
        QImage image = KThumbnailer::thumbnail(path, kPictureWidth);
        deliver([image](KPreviewPanel& p) {
          if (image.isNull()) return p.showOther();
          auto* label = new QLabel;
          label->setPixmap(QPixmap::fromImage(image));
          p.picturesLayout_->addWidget(label);
          p.pages_ = 1;
          p.stack_->setCurrentWidget(p.pictureScroll_);
          p.finish();
        });
      });
      return;
    case Kind::Pdf:
      QThreadPool::globalInstance()->start([path, deliver] {
        QList<QImage> pages;
        QPdfDocument doc;
        if (doc.load(path) == QPdfDocument::Error::None) {
          for (int i = 0; i < std::min(doc.pageCount(), kPdfPages); ++i) {
            // The height bound is so large that the width decides: a page of 595 by 842 points
            // becomes 760 by 1075 pixels. expandedTo keeps a very flat page from rounding to a
            // height of zero.
            const QSize size = doc.pagePointSize(i).scaled(QSizeF(kPictureWidth, 1e6), Qt::KeepAspectRatio).toSize();
            QImage page = doc.render(i, size.expandedTo(QSize(1, 1)));
            // The page is drawn onto white because its rendering can be transparent where nothing
            // is printed, and the grey behind would show through.
            QImage paper(page.size(), QImage::Format_ARGB32_Premultiplied);
            paper.fill(Qt::white);
            QPainter(&paper).drawImage(0, 0, page);
            pages << paper;
          }
        }
        deliver([pages](KPreviewPanel& p) {
          if (pages.isEmpty()) return p.showOther();
          for (const QImage& page : pages) {
            auto* label = new QLabel;
            label->setPixmap(QPixmap::fromImage(page));
            p.picturesLayout_->addWidget(label);
          }
          p.pages_ = int(pages.size());
          p.stack_->setCurrentWidget(p.pictureScroll_);
          p.finish();
        });
      });
      return;
    case Kind::Text:
      QThreadPool::globalInstance()->start([path, deliver] {
        QFile file(path);
        QByteArray bytes;
        // A longer file is cut at the limit; one that cannot be opened shows as an empty text
        // page.
        if (file.open(QIODevice::ReadOnly)) bytes = file.read(kTextLimit);
        const QString text = QString::fromUtf8(bytes);
        deliver([text](KPreviewPanel& p) {
          p.text_->setPlainText(text);
          p.stack_->setCurrentWidget(p.text_);
          p.finish();
        });
      });
      return;
  }
}

}  // namespace skylark
