#include "ui/reader/AttachmentStrip.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDrag>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "model/AttachmentModel.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KCanvas.h"
#include "platform/ui/KDisplayName.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KImage.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KTextCell.h"
#include "ui/appearance/BlockBtn.h"
#include "ui/appearance/Colors.h"
#include "ui/appearance/Templates.h"

namespace skylark {

namespace {
QString tr(const char* text) { return QCoreApplication::translate("AttachmentStrip", text); }
constexpr double kButtonsY = 258;

QString pathOf(const AttachmentPtr& a) { return a ? a->path().value_or(QString()) : QString(); }
}  // namespace

// One tile: its picture (the placeholder until the thumbnail comes), the job making it.
struct AttachmentStrip::Tile : KView {
  explicit Tile(const QRectF& frame) : KView(frame) {}
  ~Tile() override {
    if (job) job->cancel();
  }
  AttachmentPtr attachment;
  KImage picture;
  bool thumbnail = false;
  bool selected = false;
  std::shared_ptr<KThumbnailer::Job> job;

  void drawRect(KCanvas& canvas, const QRectF& dirty) override {
    canvas.setFillColor(KColor::white());
    canvas.fillRect(dirty);
    const double W = width(), H = height();
    if (selected) {
      const QRectF r(20, 4, W - 40, H - 22);
      canvas.drawGradient(KPath::roundedRect(r, 6, 6),
                          {{Colors::sharedColors().selGrad3(), 0.05}, {Colors::sharedColors().selGrad3(), 1}}, 90);
      KPath ring = KPath::roundedRect(r.translated(0.5, 0.5), 6, 6);
      ring.setLineWidth(3);
      canvas.setStrokeColor(KColor::deviceHSB(0.5833333f, 0, 0.85f, 1));
      canvas.stroke(ring);
    }
    if (!picture.isNull()) {
      const QSizeF s = picture.size();
      const double scale = std::min({1.0, 180 / std::max(1.0, s.width()), 180 / std::max(1.0, s.height())});
      const QSizeF d(s.width() * scale, s.height() * scale);
      canvas.drawImage(picture, QRectF(40 + (180 - d.width()) / 2, 11 + (180 - d.height()) / 2, d.width(), d.height()),
                       QRectF(), KCompositing::sourceOver, 1, true);
    }
    KTextCell name(shownName(attachment ? attachment->fileName() : QString()), KFont::boldSystem(11), KColor::black());
    name.setAlignment(KTextCell::Alignment::centre);
    name.setTruncatesLastVisibleLine(true);
    canvas.drawText(name, QRectF(30, H - 23 - 35, 190, 35));
  }
};

AttachmentStrip::AttachmentStrip(const QRectF& frame, Ports ports, QWidget* parent) : KView(frame, parent), ports_(std::move(ports)) {
  setObjectName(QStringLiteral("attachmentStrip"));
  setFocusPolicy(Qt::ClickFocus);
  setAutoresizingMask(2);
  const Templates& t = Templates::sharedTemplates();
  save_ = new BlockBtn(QRectF(20, kButtonsY, 135, 20));
  save_->setTitle(tr("Save Attachments"));
  save_->setToolTip(tr("Save Attachments"));
  save_->setBlockDrawingBlock(t.borderlessOutlineBlock);
  save_->setActionBlock([this](KButton*) {
    if (ports_.saveAll) ports_.saveAll(shown_);
  });
  addSubview(save_);
  dat_ = new BlockBtn(QRectF(195, kButtonsY, 175, 20));
  dat_->setTitle(tr("Preview .dat"));
  dat_->setToolTip(tr("Preview .dat"));
  dat_->setBlockDrawingBlock(t.borderlessOutlineBlock);
  dat_->setActionBlock([this](KButton*) {
    if (const AttachmentPtr dat = datAttachment(shown_); dat && ports_.previewDat) ports_.previewDat(dat);
  });
  dat_->hide();
  addSubview(dat_);
  // Over the tiles at either edge, while tiles lie beyond it: a page of tiles further.
  for (BlockBtn** edge : {&more_, &less_}) {
    auto* b = new BlockBtn(QRectF(0, 100, 86, 24));
    b->setBlockDrawingBlock(t.borderlessOutlineBlock);
    b->hide();
    addSubview(b);
    *edge = b;
  }
  more_->setActionBlock([this](KButton*) { setOffset(offset_ + std::max(kTile, std::floor(width() / kTile) * kTile)); });
  less_->setActionBlock([this](KButton*) { setOffset(offset_ - std::max(kTile, std::floor(width() / kTile) * kTile)); });
}

AttachmentStrip::~AttachmentStrip() = default;

QString AttachmentStrip::shownName(const QString& name) { return shownFileName(name); }

namespace {
// The extension after the last dot, in any case: "winmail.DAT", not a file called "dat".
bool isDat(const AttachmentModel& a) {
  QString name = a.fileName();
  if (name.isEmpty()) name = QFileInfo(a.path().value_or(QString())).fileName();
  return name.endsWith(QLatin1String(".dat"), Qt::CaseInsensitive);
}
}  // namespace

AttachmentPtr AttachmentStrip::datAttachment(const QList<AttachmentPtr>& attachments) {
  for (const AttachmentPtr& a : attachments)
    if (a && isDat(*a)) return a;
  return nullptr;
}

void AttachmentStrip::setAttachments(const QList<AttachmentPtr>& attachments) {
  for (Tile* tile : std::as_const(tiles_)) delete tile;
  tiles_.clear();
  // The list is shared as given when it holds no inline part (the usual case).
  qsizetype firstInline = -1;
  for (qsizetype i = 0; i < attachments.size() && firstInline < 0; ++i)
    if (!attachments[i] || attachments[i]->internalx() != 0) firstInline = i;
  if (firstInline < 0) {
    shown_ = attachments;
  } else {
    shown_ = attachments.mid(0, firstInline);
    for (qsizetype i = firstInline; i < attachments.size(); ++i)
      if (attachments[i] && attachments[i]->internalx() == 0) shown_.append(attachments[i]);
  }
  offset_ = 0;
  selected_ = -1;
  const quint64 generation = ++generation_;
  // A long list is searched for its TNEF file off the main thread; the button follows.
  constexpr qsizetype kSearchHere = 256;
  if (shown_.size() <= kSearchHere) {
    dat_->setVisible(bool(datAttachment(shown_)));
  } else {
    dat_->hide();
    QPointer<AttachmentStrip> self(this);
    ConcurrentQueue::global(QueuePriority::Low)->async([self, generation, list = shown_] {
      const bool dat = bool(datAttachment(list));
      MainQueue::shared()->async([self, generation, dat] {
        if (self && self->generation_ == generation) self->dat_->setVisible(dat);
      });
    });
  }
  retile();
}

int AttachmentStrip::visibleTiles() const {
  if (shown_.isEmpty()) return 0;
  const qint64 first = qint64(offset_ / kTile);
  const qint64 last = std::min<qint64>(shown_.size() - 1, qint64((offset_ + width() - 1) / kTile));
  return int(std::max<qint64>(0, last - first + 1));
}

QRectF AttachmentStrip::tileFrame(qint64 index) const { return QRectF(double(index) * kTile - offset_, 0, kTile, kTile); }

void AttachmentStrip::retile() {
  placeEdgeButtons();
  if (shown_.isEmpty()) return;
  const qint64 first = qint64(offset_ / kTile);
  const qint64 last = std::min<qint64>(shown_.size() - 1, qint64((offset_ + std::max(1.0, double(width())) - 1) / kTile));
  // The visible tiles and kSpare beside them (half before, half after), no more.
  const qint64 from = std::max<qint64>(0, first - kSpare / 2);
  const qint64 to = std::min<qint64>(shown_.size() - 1, last + kSpare / 2);
  for (auto it = tiles_.begin(); it != tiles_.end();) {
    if (it.key() < from || it.key() > to) {
      delete it.value();
      it = tiles_.erase(it);
    } else {
      ++it;
    }
  }
  for (qint64 i = from; i <= to; ++i) {
    Tile*& tile = tiles_[i];
    if (!tile) {
      tile = new Tile(tileFrame(i));
      tile->setAttribute(Qt::WA_TransparentForMouseEvents);
      tile->attachment = shown_[i];
      tile->selected = i == selected_;
      tile->picture = KImage(KThumbnailer::iconFor(pathOf(shown_[i]), 180));
      addSubview(tile);
      tile->lower();
      const QString path = pathOf(shown_[i]);
      if (shown_[i]->isDownloaded() && KThumbnailer::hasOwnPicture(path)) {
        Tile* t = tile;
        tile->job = KThumbnailer::request(path, KThumbnailer::kStripSize, tile, [t](const QImage& image) {
          if (image.isNull()) return;
          t->picture = KImage(image);
          t->thumbnail = true;
          t->setNeedsDisplay();
        });
      }
      tile->show();
    } else {
      tile->setFrame(tileFrame(i));
    }
  }
}

qint64 AttachmentStrip::tilesBeyondRight() const {
  if (shown_.isEmpty()) return 0;
  const double visibleEnd = offset_ + std::max(1.0, double(width()));
  const qint64 lastWhole = qint64(std::floor(visibleEnd / kTile)) - 1;  // the last tile wholly in view
  return std::max<qint64>(0, shown_.size() - 1 - lastWhole);
}

qint64 AttachmentStrip::tilesBeyondLeft() const { return shown_.isEmpty() ? 0 : qint64(std::ceil(offset_ / kTile)); }

void AttachmentStrip::placeEdgeButtons() {
  const qint64 right = tilesBeyondRight(), left = tilesBeyondLeft();
  more_->setTitle(tr("%1 more ›").arg(right));
  more_->setToolTip(right == 1 ? tr("1 more attachment") : tr("%1 more attachments").arg(right));
  more_->setFrame(QRectF(std::max(0.0, double(width()) - 96), 100, 86, 24));
  more_->setVisible(right > 0);
  less_->setTitle(tr("‹ %1 more").arg(left));
  less_->setToolTip(left == 1 ? tr("1 more attachment") : tr("%1 more attachments").arg(left));
  less_->setFrame(QRectF(10, 100, 86, 24));
  less_->setVisible(left > 0);
  for (BlockBtn* b : {more_, less_}) {
    b->raise();
    b->setNeedsDisplay();
  }
}

void AttachmentStrip::reveal(qint64 index) {
  if (index < 0) return;
  const double x = double(index) * kTile;
  if (x < offset_) setOffset(x);
  else if (x + kTile > offset_ + width()) setOffset(x + kTile - width());
}

bool AttachmentStrip::tileHasThumbnail(qint64 index) const {
  const auto it = tiles_.constFind(index);
  return it != tiles_.cend() && (*it)->thumbnail;
}

void AttachmentStrip::setOffset(double x) {
  const double most = std::max(0.0, contentWidth() - width());
  const double clamped = std::clamp(x, 0.0, most);
  if (clamped == offset_) return;
  offset_ = clamped;
  retile();
}

void AttachmentStrip::select(qint64 index) {
  selected_ = index >= 0 && index < shown_.size() ? index : -1;
  for (auto it = tiles_.begin(); it != tiles_.end(); ++it) {
    const bool on = it.key() == selected_;
    if (it.value()->selected != on) {
      it.value()->selected = on;
      it.value()->setNeedsDisplay();
    }
  }
}

qint64 AttachmentStrip::indexAt(QPointF point) const {
  if (point.y() < 0 || point.y() >= kTile) return -1;
  const qint64 i = qint64((point.x() + offset_) / kTile);
  return i >= 0 && i < shown_.size() ? i : -1;
}

void AttachmentStrip::resizeSubviewsWithOldSize(QSizeF oldSize) {
  KView::resizeSubviewsWithOldSize(oldSize);
  setOffset(offset_);
  retile();
}

void AttachmentStrip::drawRect(KCanvas& canvas, const QRectF& dirty) {
  canvas.setFillColor(KColor::white());
  canvas.fillRect(dirty);
}

void AttachmentStrip::wheelEvent(QWheelEvent* event) {
  const QPoint d = event->pixelDelta().isNull() ? event->angleDelta() : event->pixelDelta();
  // Sideways scrolls the tiles; mostly vertical goes on to the conversation.
  if (std::abs(d.y()) > std::abs(d.x())) {
    event->ignore();
    return;
  }
  setOffset(offset_ - d.x());
  event->accept();
}

void AttachmentStrip::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space && selected_ >= 0) {
    const AttachmentPtr a = shown_[selected_];
    if (a->isDownloaded() && ports_.preview) ports_.preview(pathOf(a));
    return;
  }
  if ((event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) && !shown_.isEmpty()) {
    const qint64 step = event->key() == Qt::Key_Right ? 1 : -1;
    const qint64 from = selected_ >= 0 ? selected_ : (step > 0 ? -1 : shown_.size());
    select(std::clamp<qint64>(from + step, 0, shown_.size() - 1));
    reveal(selected_);
    return;
  }
  KView::keyPressEvent(event);
}

void AttachmentStrip::mousePressEvent(QMouseEvent* event) {
  const qint64 i = indexAt(event->position());
  pressed_ = i;
  pressAt_ = event->position();
  if (i < 0) return KView::mousePressEvent(event);
  select(i);
  setFocus(Qt::MouseFocusReason);
  const AttachmentPtr a = shown_[i];
  if (!a->isDownloaded() && ports_.download) ports_.download(a);
}

void AttachmentStrip::mouseDoubleClickEvent(QMouseEvent* event) {
  const qint64 i = indexAt(event->position());
  if (i < 0) return;
  select(i);
  if (shown_[i]->isDownloaded() && ports_.open) ports_.open(shown_[i]);
}

void AttachmentStrip::mouseMoveEvent(QMouseEvent* event) {
  if (pressed_ < 0 || !(event->buttons() & Qt::LeftButton)) return;
  if ((event->position() - pressAt_).manhattanLength() < QApplication::startDragDistance()) return;
  const AttachmentPtr a = shown_[pressed_];
  pressed_ = -1;
  if (!a->isDownloaded() || !ports_.dragCopy) return;
  // A copy, offered for copying only: the stored file never leaves the attachment folder.
  const QString copy = ports_.dragCopy(a);
  if (copy.isEmpty()) return;
  auto* data = new QMimeData;
  data->setUrls({QUrl::fromLocalFile(copy)});
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  drag->exec(Qt::CopyAction, Qt::CopyAction);
}

}  // namespace skylark
