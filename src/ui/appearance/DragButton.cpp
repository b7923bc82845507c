// The file drop button.
#include "ui/appearance/DragButton.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace skylark {

// Takes file drops in two stages: dragEnterEvent accepts a drag that carries URLs, while dropEvent
// accepts only if performDrop finds local paths and has a delegate to hand them to.
DragButton::DragButton(const QRectF& frame, QWidget* parent) : HoverPopUpButton(frame, parent) { setAcceptDrops(true); }

DragButton::DragButton(const QRectF& frame, const KImage& image, QWidget* parent) : DragButton(frame, parent) {
  setBordered(false);
  setButtonType(KButtonType::momentaryChange);
  setImage(image);
  setImageScaling(KImageScaling::proportionallyUpOrDown);
}

DragButton::~DragButton() = default;

bool DragButton::offersFiles(const QMimeData& data) { return data.hasUrls(); }

// A list with a file URL for /tmp/a.txt and a web URL gives just /tmp/a.txt.
QStringList DragButton::droppedPaths(const QMimeData& data) {
  QStringList paths;
  for (const QUrl& url : data.urls())
    if (url.isLocalFile() && !url.toLocalFile().isEmpty()) paths << url.toLocalFile();
  return paths;
}

bool DragButton::performDrop(const QMimeData& data) {
  const QStringList paths = droppedPaths(data);
  if (paths.isEmpty() || !delegate_) return false;
  delegate_(paths);
  return true;
}

void DragButton::dragEnterEvent(QDragEnterEvent* event) {
  if (offersFiles(*event->mimeData())) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void DragButton::dropEvent(QDropEvent* event) {
  if (performDrop(*event->mimeData())) {
    // Copy is set explicitly so that a source proposing a move does not delete its originals;
    // acceptProposedAction() would bring the proposed action back.
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

}  // namespace skylark
