/*
 * Shows a message's attachments as a sideways scrolling row of tiles, with buttons for saving all,
 * previewing a .dat file and paging at either edge. setAttachments() filters the list into shown_
 * and resets the scroll; from then on retile() keeps tile views just for the part in view and a
 * few beside it. Scrolling, paging, keys and resizing go through setOffset(), which clamps the
 * offset and calls retile(). Tiles ignore the mouse, so the strip maps points to indices itself
 * and passes opening, previewing, downloading and dragging to its ports.
 */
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

// A missing attachment and one without a path both give an empty string.
QString pathOf(const AttachmentPtr& a) { return a ? a->path().value_or(QString()) : QString(); }
}  // namespace

// One tile: its picture (the placeholder until the thumbnail comes), the job making it.
struct AttachmentStrip::Tile : KView {
  Tile(const QRectF& frame, const AttachmentStrip& strip) : KView(frame), strip(strip), look(strip.look_) {}
  ~Tile() override {
    // The thumbnail callback holds this tile as a bare pointer, so the job is cancelled before the
    // tile goes.
    if (job) job->cancel();
  }
  // The strip and its look are held by reference: tiles are its subviews and do not outlive it.
  const AttachmentStrip& strip;
  const TileLook& look;
  AttachmentPtr attachment;
  KImage picture;
  // Set once the real thumbnail has replaced the icon; tileHasThumbnail() reports it.
  bool thumbnail = false;
  bool selected = false;
  std::shared_ptr<KThumbnailer::Job> job;

  void drawRect(KCanvas& canvas, const QRectF& dirty) override {
    canvas.setFillColor(KColor::white());
    canvas.fillRect(dirty);
    if (selected) {
      const QRectF& r = look.selection;
      canvas.drawGradient(KPath::roundedRect(r, 6, 6), {{look.selectionFill, 0.05}, {look.selectionFill, 1}}, 90);
      KPath ring = KPath::roundedRect(r.translated(0.5, 0.5), 6, 6);
      ring.setLineWidth(look.ringWidth);
      canvas.setStrokeColor(look.selectionRing);
      canvas.stroke(ring);
    }
    if (!picture.isNull()) {
      const QSizeF s = picture.size();
      const QRectF& box = look.picture;
      // Fits the picture into its box but does not enlarge it, and the inner max keeps an empty
      // size from dividing by zero. A 128 × 128 icon in a 100 × 70 box gets 70 / 128, is drawn 70
      // × 70 and starts 15 in from the box's left.
      const double scale =
          std::min({1.0, box.width() / std::max(1.0, s.width()), box.height() / std::max(1.0, s.height())});
      const QSizeF d(s.width() * scale, s.height() * scale);
      canvas.drawImage(picture,
                       QRectF(box.x() + (box.width() - d.width()) / 2, box.y() + (box.height() - d.height()) / 2,
                              d.width(), d.height()),
                       QRectF(), KCompositing::sourceOver, 1, true);
    }
    KTextCell text(shownName(strip.tileName(attachment)), look.boldName ? KFont::boldSystem(look.nameSize) : KFont::system(look.nameSize),
                   KColor::black());
    text.setAlignment(KTextCell::Alignment::centre);
    text.setTruncatesLastVisibleLine(true);
    canvas.drawText(text, look.name);
  }
};

// The large look. The icon size equals the picture box, so a square icon of that size is drawn
// unscaled. The name's size and weight keep the defaults of TileLook.
AttachmentStrip::TileLook AttachmentStrip::TileLook::reader() {
  TileLook look;
  look.tile = QSizeF(kTile, kTile);
  look.picture = QRectF(40, 11, 180, 180);
  look.name = QRectF(30, kTile - 23 - 35, 190, 35);
  look.selection = QRectF(20, 4, kTile - 40, kTile - 22);
  look.selectionFill = Colors::sharedColors().selGrad3();
  look.selectionRing = KColor::deviceHSB(0.5833333f, 0, 0.85f, 1);
  look.ringWidth = 3;
  look.iconSize = 180;
  look.thumbnailSize = KThumbnailer::kStripSize;
  look.edgeButtonsY = 100;
  return look;
}

// The small look, laid out from the bottom up: the name takes the last 30 of 148, and the picture
// the 70 above it, from y 48 to 118.
AttachmentStrip::TileLook AttachmentStrip::TileLook::compact() {
  TileLook look;
  look.tile = QSizeF(128, 148);
  look.name = QRectF(14, 148 - 30, 100, 30);
  look.picture = QRectF(14, 148 - 30 - 70, 100, 70);
  look.selection = QRectF(5, 20, 128 - 10, 148 - 20);
  look.selectionFill = KColor::deviceHSB(0.5833333f, 0.03f, 0.6f, 0.2f);
  look.selectionRing = KColor::deviceHSB(0.5833333f, 0.01f, 0.6f, 0.6f);
  look.ringWidth = 1;
  look.nameSize = 10;
  look.boldName = false;
  // Made at 128 and scaled into the 100 × 70 frame.
  look.iconSize = 128;
  look.thumbnailSize = 128;
  look.nameFromPath = true;
  // Centres the 24 high edge buttons on the picture: its middle is at 83, so they start at 71. The
  // picture has to be set before this line.
  look.edgeButtonsY = look.picture.center().y() - 12;
  look.buttons = false;
  return look;
}

AttachmentStrip::AttachmentStrip(const QRectF& frame, Ports ports, QWidget* parent)
    : AttachmentStrip(frame, std::move(ports), TileLook::reader(), parent) {}

AttachmentStrip::AttachmentStrip(const QRectF& frame, Ports ports, TileLook look, QWidget* parent)
    : KView(frame, parent), ports_(std::move(ports)), look_(std::move(look)) {
  setObjectName(QStringLiteral("attachmentStrip"));
  setFocusPolicy(Qt::ClickFocus);
  setAutoresizingMask(2);
  const Templates& t = Templates::sharedTemplates();
  save_ = new BlockBtn(QRectF(20, kButtonsY, 135, 20));
  save_->setTitle(tr("Save Attachments"));
  save_->setToolTip(tr("Save Attachments"));
  save_->setBlockDrawingBlock(t.borderlessOutlineBlock);
  // Reads shown_ at the click, so the button needs no update when the list changes.
  save_->setActionBlock([this](KButton*) {
    if (ports_.saveAll) ports_.saveAll(shown_);
  });
  addSubview(save_);
  save_->setVisible(look_.buttons);
  dat_ = new BlockBtn(QRectF(195, kButtonsY, 175, 20));
  dat_->setTitle(tr("Preview .dat"));
  dat_->setToolTip(tr("Preview .dat"));
  dat_->setBlockDrawingBlock(t.borderlessOutlineBlock);
  dat_->setActionBlock([this](KButton*) {
    // The file is searched for again at the click; the button's visibility is just a hint from
    // setAttachments().
    if (const AttachmentPtr dat = datAttachment(shown_); dat && ports_.previewDat) ports_.previewDat(dat);
  });
  dat_->hide();
  addSubview(dat_);
  // Over the tiles at either edge, while tiles lie beyond it: a page of tiles further.
  for (BlockBtn** edge : {&more_, &less_}) {
    // This frame is provisional; placeEdgeButtons() positions, titles and shows the button at each
    // retile.
    auto* b = new BlockBtn(QRectF(0, 100, 86, 24));
    b->setBlockDrawingBlock(t.borderlessOutlineBlock);
    b->hide();
    addSubview(b);
    *edge = b;
  }
  // A page is as many whole tiles as fit, but at least one, so paging moves on even in a narrow
  // strip. With tiles 128 wide, a width of 500 gives 384 and a width of 100 gives 128.
  const auto page = [this] {
    const double w = look_.tile.width();
    return std::max(w, std::floor(width() / w) * w);
  };
  more_->setActionBlock([this, page](KButton*) { setOffset(offset_ + page()); });
  less_->setActionBlock([this, page](KButton*) { setOffset(offset_ - page()); });
}

AttachmentStrip::~AttachmentStrip() = default;

QString AttachmentStrip::shownName(const QString& name) { return shownFileName(name); }

QString AttachmentStrip::tileName(const AttachmentPtr& attachment) const {
  if (!attachment) return {};
  // An attachment without a path yet falls through to its own file name.
  if (look_.nameFromPath)
    if (const QString path = pathOf(attachment); !path.isEmpty()) return QFileInfo(path).fileName();
  return attachment->fileName();
}

namespace {
// The extension after the last dot, in any case: "winmail.DAT", not a file called "dat".
bool isDat(const AttachmentModel& a) {
  QString name = a.fileName();
  if (name.isEmpty()) name = QFileInfo(a.path().value_or(QString())).fileName();
  return name.endsWith(QLatin1String(".dat"), Qt::CaseInsensitive);
}
}  // namespace

// Returns the first match in list order, or null; null entries are skipped.
AttachmentPtr AttachmentStrip::datAttachment(const QList<AttachmentPtr>& attachments) {
  for (const AttachmentPtr& a : attachments)
    if (a && isDat(*a)) return a;
  return nullptr;
}

// Replaces the whole content: old tiles go first, then the list, scroll position and selection are
// reset. The new tiles are made by retile() at the end.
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
    // Takes the part before the first null or inline entry whole and filters the rest: from a, b,
    // inline, c it takes a and b, then adds c. Either way shown_ holds no null, which the code
    // using its entries relies on without checking.
    shown_ = attachments.mid(0, firstInline);
    for (qsizetype i = firstInline; i < attachments.size(); ++i)
      if (attachments[i] && attachments[i]->internalx() == 0) shown_.append(attachments[i]);
  }
  offset_ = 0;
  selected_ = -1;
  // Numbers this list, so that a search started for an earlier one can tell it is out of date.
  const quint64 generation = ++generation_;
  // A long list is searched for its TNEF file off the main thread; the button follows.
  constexpr qsizetype kSearchHere = 256;
  if (!look_.buttons) {
    dat_->hide();
  } else if (shown_.size() <= kSearchHere) {
    dat_->setVisible(bool(datAttachment(shown_)));
  } else {
    dat_->hide();
    QPointer<AttachmentStrip> self(this);
    // The search works on its own copy of the list and touches no widget. The result returns to
    // the main queue, where it counts only if the strip still exists and shows the same list.
    ConcurrentQueue::global(QueuePriority::Low)->async([self, generation, list = shown_] {
      const bool dat = bool(datAttachment(list));
      MainQueue::shared()->async([self, generation, dat] {
        if (self && self->generation_ == generation) self->dat_->setVisible(dat);
      });
    });
  }
  retile();
}

// Counts tiles at least partly in view. The 1 taken off keeps out a tile that starts exactly at
// the right edge: at offset 0, tiles 128 wide in a width of 256 give last = 255 / 128 = 1, so two
// tiles.
int AttachmentStrip::visibleTiles() const {
  if (shown_.isEmpty()) return 0;
  const double w = look_.tile.width();
  const qint64 first = qint64(offset_ / w);
  const qint64 last = std::min<qint64>(shown_.size() - 1, qint64((offset_ + width() - 1) / w));
  return int(std::max<qint64>(0, last - first + 1));
}

// Scrolling is done by moving the tiles: the offset is taken off each x, and a tile left of the
// view gets a negative one.
QRectF AttachmentStrip::tileFrame(qint64 index) const {
  return QRectF(double(index) * look_.tile.width() - offset_, 0, look_.tile.width(), look_.tile.height());
}

// Brings the tile views in line with the offset and width. The edge buttons come first so that an
// empty list hides them too before the early return.
void AttachmentStrip::retile() {
  placeEdgeButtons();
  if (shown_.isEmpty()) return;
  const double w = look_.tile.width();
  const qint64 first = qint64(offset_ / w);
  // A strip not laid out yet counts as 1 wide, which still gives it its first tile.
  const qint64 last = std::min<qint64>(shown_.size() - 1, qint64((offset_ + std::max(1.0, double(width())) - 1) / w));
  // The visible tiles and kSpare beside them (half before, half after), no more.
  const qint64 from = std::max<qint64>(0, first - kSpare / 2);
  const qint64 to = std::min<qint64>(shown_.size() - 1, last + kSpare / 2);
  for (auto it = tiles_.begin(); it != tiles_.end();) {
    if (it.key() < from || it.key() > to) {
      // Deleting a tile also cancels its thumbnail job, so scrolling fast does not leave work
      // behind for tiles out of range.
      delete it.value();
      it = tiles_.erase(it);
    } else {
      ++it;
    }
  }
  for (qint64 i = from; i <= to; ++i) {
    // Indexing inserts a null for an index not held yet, and that null marks a tile still to be
    // made.
    Tile*& tile = tiles_[i];
    if (!tile) {
      tile = new Tile(tileFrame(i), *this);
      // Presses must reach the strip, whose coordinates indexAt() expects and which handles
      // selecting and dragging.
      tile->setAttribute(Qt::WA_TransparentForMouseEvents);
      tile->attachment = shown_[i];
      // Tiles come and go with scrolling, so a new one picks up the selection from selected_.
      tile->selected = i == selected_;
      tile->picture = KImage(KThumbnailer::iconFor(pathOf(shown_[i]), look_.iconSize));
      addSubview(tile);
      // Keeps the new tile beneath the edge buttons.
      tile->lower();
      const QString path = pathOf(shown_[i]);
      if (shown_[i]->isDownloaded() && KThumbnailer::hasOwnPicture(path)) {
        // The callback captures the pointer itself, as tile is a reference into tiles_ that
        // changes with the container.
        Tile* t = tile;
        tile->job = KThumbnailer::request(path, look_.thumbnailSize, tile, [t](const QImage& image) {
          // Without an image the tile keeps its icon.
          if (image.isNull()) return;
          t->picture = KImage(image);
          t->thumbnail = true;
          t->setNeedsDisplay();
        });
      }
      tile->show();
    } else {
      // A tile already there is just moved; its picture and running job carry on.
      tile->setFrame(tileFrame(i));
    }
  }
}

// Counts tiles not wholly in view, so one cut by the edge is included. With ten tiles 128 wide in
// a width of 300 at offset 0, the last whole tile is 1 and the result is 8.
qint64 AttachmentStrip::tilesBeyondRight() const {
  if (shown_.isEmpty()) return 0;
  const double visibleEnd = offset_ + std::max(1.0, double(width()));
  const qint64 lastWhole = qint64(std::floor(visibleEnd / look_.tile.width())) - 1;  // the last tile wholly in view
  return std::max<qint64>(0, shown_.size() - 1 - lastWhole);
}

// Rounding up counts a partly hidden tile as well: with tiles 128 wide, an offset of 100 gives 1
// and 256 gives 2.
qint64 AttachmentStrip::tilesBeyondLeft() const {
  return shown_.isEmpty() ? 0 : qint64(std::ceil(offset_ / look_.tile.width()));
}

void AttachmentStrip::placeEdgeButtons() {
  const qint64 right = tilesBeyondRight(), left = tilesBeyondLeft();
  more_->setTitle(tr("%1 more ›").arg(right));
  more_->setToolTip(right == 1 ? tr("1 more attachment") : tr("%1 more attachments").arg(right));
  const double y = look_.edgeButtonsY;
  // 96 is the button's 86 plus a margin of 10, the same as the left button keeps.
  more_->setFrame(QRectF(std::max(0.0, double(width()) - 96), y, 86, 24));
  more_->setVisible(right > 0);
  less_->setTitle(tr("‹ %1 more").arg(left));
  less_->setToolTip(left == 1 ? tr("1 more attachment") : tr("%1 more attachments").arg(left));
  less_->setFrame(QRectF(10, y, 86, 24));
  less_->setVisible(left > 0);
  for (BlockBtn* b : {more_, less_}) {
    b->raise();
    b->setNeedsDisplay();
  }
}

// Scrolls by the least that shows the tile whole. With tiles 128 wide in a width of 300, index 3
// ends at 512, so the offset becomes 212.
void AttachmentStrip::reveal(qint64 index) {
  if (index < 0) return;
  const double w = look_.tile.width();
  const double x = double(index) * w;
  if (x < offset_) setOffset(x);
  else if (x + w > offset_ + width()) setOffset(x + w - width());
}

bool AttachmentStrip::tileHasThumbnail(qint64 index) const {
  const auto it = tiles_.constFind(index);
  return it != tiles_.cend() && (*it)->thumbnail;
}

// The one place that changes the offset after a list is set. It keeps it between 0 and the
// content's overhang, and content narrower than the strip stays at 0. An unchanged offset returns
// without retiling.
void AttachmentStrip::setOffset(double x) {
  const double most = std::max(0.0, contentWidth() - width());
  const double clamped = std::clamp(x, 0.0, most);
  if (clamped == offset_) return;
  offset_ = clamped;
  retile();
}

void AttachmentStrip::select(qint64 index) {
  // An index outside the list clears the selection.
  selected_ = index >= 0 && index < shown_.size() ? index : -1;
  for (auto it = tiles_.begin(); it != tiles_.end(); ++it) {
    const bool on = it.key() == selected_;
    // Repaints just the tiles whose state changes, usually the old and the new one.
    if (it.value()->selected != on) {
      it.value()->selected = on;
      it.value()->setNeedsDisplay();
    }
  }
}

// Maps a point to a tile by adding the offset back: with tiles 128 wide and an offset of 100, x 40
// is 140 / 128, tile 1. Points below the tiles or past the last one give -1.
qint64 AttachmentStrip::indexAt(QPointF point) const {
  if (point.y() < 0 || point.y() >= look_.tile.height()) return -1;
  const qint64 i = qint64((point.x() + offset_) / look_.tile.width());
  return i >= 0 && i < shown_.size() ? i : -1;
}

void AttachmentStrip::resizeSubviewsWithOldSize(QSizeF oldSize) {
  KView::resizeSubviewsWithOldSize(oldSize);
  // A wider strip may leave the offset past its new limit, so it is clamped again. setOffset()
  // does nothing when the offset holds, yet the new width still needs other tiles and button
  // places, hence the separate retile().
  setOffset(offset_);
  retile();
}

void AttachmentStrip::drawRect(KCanvas& canvas, const QRectF& dirty) {
  canvas.setFillColor(KColor::white());
  canvas.fillRect(dirty);
}

void AttachmentStrip::wheelEvent(QWheelEvent* event) {
  // Touchpads give pixel deltas; a plain wheel has just the angle.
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
    // With nothing selected, Right starts before the first tile and Left after the last, so they
    // select index 0 and the last one. The clamp below stops at the ends instead of wrapping.
    const qint64 from = selected_ >= 0 ? selected_ : (step > 0 ? -1 : shown_.size());
    select(std::clamp<qint64>(from + step, 0, shown_.size() - 1));
    reveal(selected_);
    return;
  }
  KView::keyPressEvent(event);
}

void AttachmentStrip::mousePressEvent(QMouseEvent* event) {
  const qint64 i = indexAt(event->position());
  // Stored even when it is -1, so a press beside the tiles cannot start a drag with an earlier
  // tile.
  pressed_ = i;
  pressAt_ = event->position();
  if (i < 0) return KView::mousePressEvent(event);
  select(i);
  setFocus(Qt::MouseFocusReason);
  const AttachmentPtr a = shown_[i];
  // The first click on an attachment not downloaded yet asks for the download; opening and
  // dragging wait until it is there.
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
  // Small movements still count as a click. Manhattan length adds both axes, so 6 across and 5
  // down make 11.
  if ((event->position() - pressAt_).manhattanLength() < QApplication::startDragDistance()) return;
  const AttachmentPtr a = shown_[pressed_];
  // Cleared before the drag, so one press starts at most one, whatever moves follow.
  pressed_ = -1;
  if (!a->isDownloaded() || !ports_.dragCopy) return;
  // A copy, offered for copying only: the stored file never leaves the attachment folder.
  const QString copy = ports_.dragCopy(a);
  // An empty path means there is no copy to offer, and the drag does not begin.
  if (copy.isEmpty()) return;
  auto* data = new QMimeData;
  data->setUrls({QUrl::fromLocalFile(copy)});
  auto* drag = new QDrag(this);
  // The drag takes ownership of the data, and Qt disposes of the drag itself after exec.
  drag->setMimeData(data);
  drag->exec(Qt::CopyAction, Qt::CopyAction);
}

}  // namespace skylark
