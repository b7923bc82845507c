// The attachment strip at the foot of an open message: a row of 256-point tiles (a picture, the
// name below it) scrolled sideways (a composer shows the same strip with its compact tiles), with "Save Attachments" and, when the message carries a TNEF
// file, "Preview .dat". Only the tiles on screen and a few beside them exist, so a message with
// twenty thousand parts costs what one with twenty does; each tile's thumbnail is made off the
// main thread (at most two at once) and dropped when the tile goes. A click on a missing file
// downloads it, a double click opens it through the owner (who copies it read-only and asks
// before anything that could run), the space bar previews the selected file, the arrow keys move
// the selection along, a drag offers a copy of the file only. Tiles beyond either edge are never
// hidden silently: a button at that edge says how many lie there and scrolls to them. Main thread.
#pragma once

#include <QHash>
#include <QColor>
#include <QList>
#include <QRectF>

#include <functional>
#include <memory>

#include "model/ModelServices.h"
#include "platform/ui/KThumbnailer.h"
#include "platform/ui/KView.h"

namespace skylark {

class BlockBtn;

class AttachmentStrip : public KView {
 public:
  // The reader's tile and strip.
  static constexpr double kTile = 256, kHeight = 300;
  static constexpr int kSpare = 4;  // tiles kept alive beyond the visible ones

  // How a tile is laid out and drawn; frames are in the tile, y from its top.
  struct TileLook {
    QSizeF tile;
    QRectF picture;    // the picture is fitted into it, never enlarged
    QRectF name;       // the name, centred, its last visible line truncated
    QRectF selection;  // the selection's rounded rectangle (corner radius 6)
    QColor selectionFill, selectionRing;
    double ringWidth = 1;
    double nameSize = 11;
    bool boldName = true;
    int iconSize = 180, thumbnailSize = 360;
    // The stored file's name (with its free-name suffix) rather than the part's.
    bool nameFromPath = false;
    double edgeButtonsY = 100;  // the "N more" buttons' top
    bool buttons = true;        // "Save Attachments" and "Preview .dat" under the tiles
    // The reader's tiles: 256 points square, with the Save and .dat buttons under them.
    static TileLook reader();
    // A composer's tiles: 128 × 148, a 100 × 70 picture over a two-line name of 10 points.
    static TileLook compact();
  };

  struct Ports {
    std::function<void(const AttachmentPtr&)> open;
    std::function<void(const AttachmentPtr&)> download;
    // Save Attachments: every attachment, the missing ones fetched first by the owner.
    std::function<void(const QList<AttachmentPtr>&)> saveAll;
    std::function<void(const AttachmentPtr&)> previewDat;
    std::function<void(const QString& path)> preview;
    // A copy of the file in Tmp for a drag, so a file manager cannot move the stored one.
    std::function<QString(const AttachmentPtr&)> dragCopy;
  };

  AttachmentStrip(const QRectF& frame, Ports ports, QWidget* parent = nullptr);
  AttachmentStrip(const QRectF& frame, Ports ports, TileLook look, QWidget* parent = nullptr);
  ~AttachmentStrip() override;

  // The message's attachments; inline parts are left out.
  void setAttachments(const QList<AttachmentPtr>& attachments);
  const QList<AttachmentPtr>& attachments() const { return shown_; }
  // The first attachment whose lower-cased extension is "dat"; null when none.
  static AttachmentPtr datAttachment(const QList<AttachmentPtr>& attachments);
  // A file name as drawn: control and direction characters shown replaced.
  static QString shownName(const QString& name);

  double offset() const { return offset_; }
  void setOffset(double x);
  double contentWidth() const { return look_.tile.width() * double(shown_.size()); }
  const TileLook& look() const { return look_; }
  // The name a tile of the attachment draws.
  QString tileName(const AttachmentPtr& attachment) const;
  int tilesAlive() const { return int(tiles_.size()); }
  int visibleTiles() const;
  qint64 selected() const { return selected_; }
  void select(qint64 index);
  BlockBtn* saveButton() const { return save_; }
  // The buttons at the edges while tiles lie beyond them ("3 more ›"); hidden otherwise.
  BlockBtn* moreButton() const { return more_; }
  BlockBtn* lessButton() const { return less_; }
  // Tiles wholly or partly beyond the right and the left edge.
  qint64 tilesBeyondRight() const;
  qint64 tilesBeyondLeft() const;
  BlockBtn* datButton() const { return dat_; }
  // The picture a tile shows now (for tests): null until its thumbnail came.
  bool tileHasThumbnail(qint64 index) const;
  QRectF tileFrame(qint64 index) const;

  void resizeSubviewsWithOldSize(QSizeF oldSize) override;
  void drawRect(KCanvas& canvas, const QRectF& dirty) override;

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  struct Tile;
  void retile();
  void placeEdgeButtons();
  void reveal(qint64 index);
  qint64 indexAt(QPointF point) const;

  Ports ports_;
  TileLook look_;
  QList<AttachmentPtr> shown_;
  QHash<qint64, Tile*> tiles_;
  double offset_ = 0;
  qint64 selected_ = -1;
  quint64 generation_ = 0;
  QPointF pressAt_;
  qint64 pressed_ = -1;
  BlockBtn* save_ = nullptr;
  BlockBtn* dat_ = nullptr;
  BlockBtn* more_ = nullptr;
  BlockBtn* less_ = nullptr;
};

}  // namespace skylark
