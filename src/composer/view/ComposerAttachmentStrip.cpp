#include "composer/view/ComposerAttachmentStrip.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#include "composer/AttachmentController.h"
#include "core/Localized.h"
#include "model/AttachmentModel.h"
#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KTextCell.h"
#include "ui/appearance/BlockBtn.h"
#include "ui/reader/AttachmentStrip.h"

namespace skylark {

namespace {

// A drop of web links alone gives an empty list, which the callers take as nothing to attach.
QStringList localPaths(const QMimeData* data) {
  QStringList paths;
  if (!data || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  return paths;
}

// A pending tile's line: its name and how far its copy is.
QString pendingName(const AttachmentController::Pending& p) {
  if (p.total <= 0) return L("%1 (preparing…)").arg(p.name);
  // A `done` of 150 in a `total` of 600 gives 25; a `done` of 700 gives 116, cut to 100.
  const int percent = int(std::min<qint64>(100, p.done * 100 / std::max<qint64>(1, p.total)));
  return L("%1 (%2 %)").arg(p.name).arg(percent);
}

}  // namespace

ComposerAttachmentStrip::ComposerAttachmentStrip(std::shared_ptr<AttachmentController> store, QWidget* parent)
    : KView(QRectF(0, 0, 600, kEmptyHeight), parent), store_(std::move(store)) {
  setObjectName(QStringLiteral("composerAttachmentStrip"));
  setAcceptDrops(true);
  setFocusPolicy(Qt::ClickFocus);
  AttachmentStrip::Ports ports;
  ports.open = [](const AttachmentPtr& a) {
    if (a) a->OpenPreview();
  };
  // Space: the selected file in the program's preview (a copy still on its way has none).
  ports.preview = [](const QString& path) {
    if (const auto app = ModelServices::get().application) app->QuickLook(path);
  };
  ports.dragCopy = [](const AttachmentPtr&) { return QString(); };
  // Saving the message's own files is the reader's business: the compact tiles come without it.
  tiles_ = new AttachmentStrip(QRectF(0, 0, 600, kFullHeight), std::move(ports), AttachmentStrip::TileLook::compact(), this);
  // Drags over the tiles then fall through to this view, which handles them for the whole band.
  tiles_->setAcceptDrops(false);
  tiles_->hide();
  if (store_) {
    connect(store_.get(), &AttachmentController::changed, this, [this](AttachmentController* store) {
      if (store == store_.get()) refresh();
    });
    connect(store_.get(), &AttachmentController::progressed, this, [this](AttachmentController* store) {
      if (store == store_.get()) progressed();
    });
  }
  refresh();
}

ComposerAttachmentStrip::~ComposerAttachmentStrip() = default;

double ComposerAttachmentStrip::wantedHeight() const { return shown_.isEmpty() && !dragging_ ? kEmptyHeight : kFullHeight; }

void ComposerAttachmentStrip::refresh() {
  QList<AttachmentPtr> shown = store_ ? store_->arrangedObjects() : QList<AttachmentPtr>{};
  QHash<quint64, AttachmentPtr> standIns;
  if (store_)
    for (const AttachmentController::Pending& p : store_->pending()) {
      AttachmentPtr standIn = standIns_.value(p.id);
      if (!standIn) {
        standIn = AttachmentModel::init();
        standIn->setInternalx(0);
      }
      standIn->setFileName(pendingName(p));
      standIns.insert(p.id, standIn);
      shown << standIn;
    }
  standIns_ = standIns;
  shown_ = shown;
  tiles_->setAttachments(shown_);
  tiles_->setVisible(!shown_.isEmpty());
  setNeedsDisplay();
  // Tells the window only of a real change; `lastWanted_` starts at -1, which no wanted height
  // equals, so the first run always records one.
  if (const double wanted = wantedHeight(); wanted != lastWanted_) {
    lastWanted_ = wanted;
    emit heightWanted(wanted);
  }
}

void ComposerAttachmentStrip::progressed() {
  if (!store_) return;
  // The stand-ins' names change in place: the tiles draw them again, their pictures stay.
  for (const AttachmentController::Pending& p : store_->pending())
    if (const AttachmentPtr standIn = standIns_.value(p.id)) standIn->setFileName(pendingName(p));
  // A repaint is enough, as the list and its height are the same; `refresh` would hand all the
  // records to the tiles again at each step of a copy.
  for (KView* tile : tiles_->findChildren<KView*>(QString(), Qt::FindDirectChildrenOnly)) tile->update();
}

void ComposerAttachmentStrip::resizeSubviewsWithOldSize(QSizeF oldSize) {
  KView::resizeSubviewsWithOldSize(oldSize);
  tiles_->setFrame(QRectF(0, 0, width(), kFullHeight));
}

void ComposerAttachmentStrip::drawRect(KCanvas& canvas, const QRectF& dirty) {
  canvas.setFillColor(KColor::white());
  canvas.fillRect(dirty);
  canvas.setFillColor(KColor::deviceHSB(0.5833333f, 0, 0.9f, 1));
  canvas.fillRect(QRectF(0, 0, width(), 1));
  if (!shown_.isEmpty()) return;
  KTextCell hint(L("Drop Attachments Here"), KFont::system(15), KColor::deviceHSB(0.5833333f, 0.01f, 0.55f, 1));
  hint.setAlignment(KTextCell::Alignment::centre);
  canvas.drawText(hint, QRectF(0, height() / 2 - 14, width(), 30));
}

// The early return keeps repeated drag reports from rebuilding the tiles; on a change `refresh`
// works out the height from the new flag.
void ComposerAttachmentStrip::setDragOver(bool over) {
  if (dragging_ == over) return;
  dragging_ = over;
  refresh();
}

void ComposerAttachmentStrip::dropPaths(const QStringList& paths) {
  if (store_ && !paths.isEmpty()) store_->addExternalAttachments(paths);
}

void ComposerAttachmentStrip::removeAt(qint64 index) {
  if (!store_ || index < 0 || index >= shown_.size()) return;
  const AttachmentPtr record = shown_[index];
  if (standIns_.key(record, 0) != 0) return;  // a copy on its way cannot be taken back
  store_->removeObject(record);
}

void ComposerAttachmentStrip::dragEnterEvent(QDragEnterEvent* event) {
  if (localPaths(event->mimeData()).isEmpty()) return event->ignore();
  event->acceptProposedAction();
  dragging_ = true;
  // Only the height can differ here, so the tiles are not rebuilt. `lastWanted_` is kept in step
  // so that the `refresh` after the drag sees the difference and closes an empty band.
  if (lastWanted_ != kFullHeight) {
    lastWanted_ = kFullHeight;
    emit heightWanted(kFullHeight);
  }
}

void ComposerAttachmentStrip::dragLeaveEvent(QDragLeaveEvent*) {
  dragging_ = false;
  refresh();
}

void ComposerAttachmentStrip::dropEvent(QDropEvent* event) {
  // Cleared before the final `refresh`, which would otherwise still count a drag and keep an empty
  // band open.
  dragging_ = false;
  const QStringList paths = localPaths(event->mimeData());
  if (paths.isEmpty()) return event->ignore();
  event->acceptProposedAction();
  dropPaths(paths);
  refresh();
}

void ComposerAttachmentStrip::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
    // An index outside the list, such as -1, is turned away by `removeAt`; the key still counts as
    // handled.
    removeAt(tiles_->selected());
    return event->accept();
  }
  KView::keyPressEvent(event);
}

void ComposerAttachmentStrip::contextMenuEvent(QContextMenuEvent* event) {
  qint64 index = -1;
  for (qint64 i = 0; i < shown_.size(); ++i)
    if (tiles_->tileFrame(i).contains(tiles_->mapFrom(this, event->pos()))) index = i;
  if (index < 0 || standIns_.key(shown_[index], 0) != 0) return;
  // Open, download and show hold their own reference to the record, so it outlives a change of
  // `shown_` while the menu is open.
  const AttachmentPtr record = shown_[index];
  QMenu menu(this);
  menu.addAction(L("Open"), this, [record] { record->OpenPreview(); });
  menu.addAction(L("Download Attachment"), this, [record] { record->SaveAttachment(); });
  menu.addAction(L("Show in Finder"), this, [record] { record->ShowInFinder(); });
  menu.addAction(L("Remove"), this, [this, index] { removeAt(index); });
  menu.exec(event->globalPos());
}

}  // namespace skylark
