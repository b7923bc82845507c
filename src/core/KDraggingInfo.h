// What a drag offers where it hovers or drops: its data, where it is, its source and the keys held.
// Plain data, so the headless code that judges a drop (the sidebar's) needs no widget.
#pragma once

#include <QList>
#include <QPointF>
#include <QStringList>
#include <QUrl>
#include <Qt>

class QMimeData;
class QObject;

namespace skylark {

// Where a drop lands: on a row, or between rows above it.
enum class KTableViewDropOperation { On, Above };

// What a drop offers the data source while it is validated and when it is accepted.
struct KDraggingInfo {
  const QMimeData* data = nullptr;
  QPointF location;  // in the table's document coordinates
  Qt::DropActions sourceOperations = Qt::CopyAction;
  QObject* source = nullptr;  // the dragging widget when it is in this program
  Qt::KeyboardModifiers modifiers = Qt::NoModifier;  // held while the drag hovers or drops
  // Only a drag that started in one of this program's widgets has a source; other programs
  // (and anything that can reach the display) offer data without one.
  bool fromThisProcess() const { return source != nullptr; }
  // The user asks for a copy instead of a move: Ctrl, or Alt (window managers often take Alt-drag).
  bool isCopyRequested() const { return modifiers & (Qt::ControlModifier | Qt::AltModifier); }
  // The local files offered (file URLs only).
  QList<QUrl> fileURLs() const;
  // Their paths.
  QStringList fileNames() const;
};

}  // namespace skylark
