// The band under the composer's body that shows the message's attachments in the reader's strip
// (the same tiles and thumbnail jobs, in their compact 128 × 148 form, named by the stored file):
// each file once it is in the composer's Attachments folder, and each copy or archive still on its
// way as a tile with its progress. Files and folders dropped on it are attached; Delete and the
// tile's menu remove one, Space previews the selected one. Empty, it takes no room, and while files
// are dragged over its window it opens and says "Drop Attachments Here".
// It follows one store, its composer's. Main thread.
#pragma once

#include <QHash>
#include <QPointer>

#include <memory>

#include "model/ModelServices.h"
#include "platform/ui/KView.h"

namespace skylark {

class AttachmentController;
class AttachmentStrip;

class ComposerAttachmentStrip final : public KView {
  Q_OBJECT
 public:
  // Without files and without a drag the strip takes no room.
  static constexpr double kEmptyHeight = 0, kFullHeight = 156;

  ComposerAttachmentStrip(std::shared_ptr<AttachmentController> store, QWidget* parent = nullptr);
  ~ComposerAttachmentStrip() override;

  // The reader's strip inside (tests read its tiles).
  AttachmentStrip* tiles() const { return tiles_; }
  // What the tiles show: the records, then the pending entries as records without a file.
  const QList<AttachmentPtr>& shown() const { return shown_; }
  // The height the strip wants: full with tiles or while files are dragged over it.
  double wantedHeight() const;
  // Files are dragged over the composer's window (the strip opens to take them), or no longer.
  void setDragOver(bool over);
  // Attaches what a drop carries (local files and folders).
  void dropPaths(const QStringList& paths);
  // Removes the record of tile `index`; pending tiles stay.
  void removeAt(qint64 index);

  void drawRect(KCanvas& canvas, const QRectF& dirty) override;
  void resizeSubviewsWithOldSize(QSizeF oldSize) override;

 signals:
  // The wanted height changed; the window lays itself out again.
  void heightWanted(double height);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void refresh();
  void progressed();

  std::shared_ptr<AttachmentController> store_;
  AttachmentStrip* tiles_ = nullptr;
  QList<AttachmentPtr> shown_;
  // One stand-in record per pending entry, kept while it is pending so its tile stays.
  QHash<quint64, AttachmentPtr> standIns_;
  bool dragging_ = false;
  double lastWanted_ = -1;
};

}  // namespace skylark
