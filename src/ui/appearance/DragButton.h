// An image button that takes files dropped on it and hands their paths to its delegate; it shows
// an attached pop-up window below itself while the pointer is over it (the owner tracks it).
#pragma once

#include <QStringList>

#include <functional>

#include "ui/appearance/HoverPopUpButton.h"

class QMimeData;

namespace skylark {

class DragButton : public HoverPopUpButton {
 public:
  using Delegate = std::function<void(const QStringList& paths)>;

  explicit DragButton(const QRectF& frame, QWidget* parent = nullptr);
  // Borderless, momentary change, the image scaled proportionally up or down.
  DragButton(const QRectF& frame, const KImage& image, QWidget* parent = nullptr);
  ~DragButton() override;

  void AssignDelegate(Delegate delegate) { delegate_ = std::move(delegate); }

  // The local files a drag carries: every file URL of its list; a URL that names no local file
  // gives nothing.
  static QStringList droppedPaths(const QMimeData& data);
  // Whether the drag offers files or a URL at all (what entering accepts).
  static bool offersFiles(const QMimeData& data);
  // Delivers the paths to the delegate. Answers whether a delegate took them: a drop nobody
  // takes is refused, so the source keeps its files.
  bool performDrop(const QMimeData& data);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  Delegate delegate_;
};

}  // namespace skylark
