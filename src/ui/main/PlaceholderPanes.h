// The main window's panes while their subsystems are still to come: empty pane views of the
// classes the window and its split tell apart (the split lets only the folder column collapse).
// The message-list pane is the list's own (ui/list/view/MessagesView.h).
#pragma once

#include "ui/main/FlippedView.h"

namespace skylark {

// The folder column.
class FolderView : public FlippedView {
 public:
  using FlippedView::FlippedView;
};

// The account bar along the window's left edge.
class AccountLeftView : public FlippedView {
 public:
  using FlippedView::FlippedView;
};

// The reading pane.
class BodyView : public FlippedView {
 public:
  using FlippedView::FlippedView;
};

}  // namespace skylark
