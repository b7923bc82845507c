// One column of a kit table: the identifier its cells are asked for by, the title its header
// shows, its width and the limits a resize keeps it within.
#pragma once

#include <QString>

namespace skylark {

struct KTableColumn {
  QString identifier;
  QString title;
  double minWidth = 16, width = 100, maxWidth = 1000;
  // Off: the user cannot drag the column's edge (code still sets its width within the limits).
  bool userResizable = true;
  bool resizable() const { return userResizable && minWidth < maxWidth; }
};

}  // namespace skylark
