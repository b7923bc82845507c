/*
 * Makes small pictures of files on a thread pool and hands them back through the receiver's event
 * loop. request() queues a worker that calls thumbnail(), which tries the image reader, then the
 * first PDF page, then the type's icon. The Job is shared by caller and worker, and its flag is
 * looked at before the work, after it and again at delivery. The pool is made on first use and
 * wound up when the application object goes.
 */
#include "platform/ui/KThumbnailer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QMetaObject>
#include <QMimeDatabase>
#include <QPainter>
#include <QPdfDocument>
#include <QThreadPool>

namespace skylark {

namespace {

QThreadPool* gPool = nullptr;

QThreadPool& pool() {
  // gPool repeats the pointer because qAddPostRoutine() takes a plain function, which can capture
  // nothing.
  static QThreadPool* p = [] {
    gPool = new QThreadPool;
    gPool->setMaxThreadCount(KThumbnailer::kMaxJobs);
    // A picture still being made when the application goes would render a page or decode an
    // image while Qt tears down what it uses: the waiting jobs are dropped and the running ones
    // ended first, as the application object goes.
    qAddPostRoutine([] {
      gPool->clear();
      gPool->waitForDone(5000);
    });
    return gPool;
  }();
  return *p;
}

std::atomic<int> gRunning{0}, gRunningMax{0};

// Goes by the file's content, so a PDF under another extension is still found.
bool isPdf(const QString& path) {
  static const QMimeDatabase db;
  return db.mimeTypeForFile(path, QMimeDatabase::MatchContent).inherits(QStringLiteral("application/pdf"));
}

QImage fromPdf(const QString& path, int size) {
  QPdfDocument doc;
  if (doc.load(path) != QPdfDocument::Error::None || doc.pageCount() < 1) return {};
  const QSizeF page = doc.pagePointSize(0);
  if (page.isEmpty()) return {};
  // For size 360 a page of 612 by 792 points becomes 278 by 360; expandedTo() keeps a very narrow
  // page from rounding to a width of zero.
  const QSize scaled = page.scaled(QSizeF(size, size), Qt::KeepAspectRatio).toSize().expandedTo(QSize(1, 1));
  QImage image = doc.render(0, scaled);
  if (image.isNull()) return {};
  // Pages are transparent where nothing is drawn: on white, as paper.
  QImage paper(image.size(), QImage::Format_ARGB32_Premultiplied);
  paper.fill(Qt::white);
  QPainter p(&paper);
  p.drawImage(0, 0, image);
  return paper;
}

}  // namespace

QImage KThumbnailer::iconFor(const QString& path, int size) {
  static const QMimeDatabase db;
  const QMimeType type = db.mimeTypeForFile(path);
  QIcon icon = QIcon::fromTheme(type.iconName());
  if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
  if (icon.isNull()) icon = QIcon::fromTheme(QStringLiteral("text-x-generic"));
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  if (!icon.isNull()) {
    icon.paint(&p, QRect(0, 0, size, size));
  } else {
    // A sheet with a folded corner.
    p.setRenderHint(QPainter::Antialiasing);
    // At size 360 the sheet is 223.2 by 288, placed at (68.4, 36), with a fold of about 62.5.
    const double w = size * 0.62, h = size * 0.8, x = (size - w) / 2, y = (size - h) / 2, fold = w * 0.28;
    QPolygonF sheet({{x, y}, {x + w - fold, y}, {x + w, y + fold}, {x + w, y + h}, {x, y + h}});
    p.setPen(QPen(QColor(150, 155, 160), std::max(1.0, size / 90.0)));
    p.setBrush(QColor(250, 250, 250));
    p.drawPolygon(sheet);
  }
  return image;
}

bool KThumbnailer::hasOwnPicture(const QString& path) {
  if (path.isEmpty() || !QFileInfo(path).isFile()) return false;
  QImageReader reader(path);
  return reader.canRead() || isPdf(path);
}

QImage KThumbnailer::thumbnail(const QString& path, int size) {
  if (path.isEmpty() || !QFileInfo(path).isFile()) return {};
  QImageReader reader(path);
  // read() applies the stored rotation after scaling. The box is square, so a 4000 by 3000 picture
  // scaled to 360 by 270 still fits when turned to 270 by 360.
  reader.setAutoTransform(true);
  if (reader.canRead()) {
    const QSize full = reader.size();
    if (full.isValid() && (full.width() > size || full.height() > size))
      reader.setScaledSize(full.scaled(size, size, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    // The reader's default allocation limit refuses decompression bombs.
    QImage image = reader.read();
    if (!image.isNull()) {
      // Catches formats whose size was not known beforehand or that ignore the scaled size.
      if (image.width() > size || image.height() > size) image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
      return image;
    }
  }
  // Also tried when the reader accepted the file but could not decode it.
  if (isPdf(path)) {
    const QImage page = fromPdf(path, size);
    if (!page.isNull()) return page;
  }
  return iconFor(path, size);
}

std::shared_ptr<KThumbnailer::Job> KThumbnailer::request(const QString& path, int size, QObject* receiver,
                                                         std::function<void(const QImage&)> done) {
  auto job = std::make_shared<Job>();
  QPointer<QObject> guard(receiver);
  pool().start([job, path, size, guard, done = std::move(done)] {
    if (job->cancelled()) return;
    const int now = ++gRunning;
    int seen = gRunningMax.load();
    // Raises the maximum to now; when another worker got in first, the failed exchange reloads
    // seen and the test is made again.
    while (now > seen && !gRunningMax.compare_exchange_weak(seen, now)) {
    }
    QImage image = thumbnail(path, size);
    --gRunning;
    if (job->cancelled() || !guard) return;
    QMetaObject::invokeMethod(guard.data(), [job, guard, image = std::move(image), done] {
      if (!job->cancelled() && guard) done(image);
    }, Qt::QueuedConnection);
  });
  return job;
}

int KThumbnailer::running() { return gRunning; }
int KThumbnailer::runningMax() { return gRunningMax; }

}  // namespace skylark
