// The main window's panes while their subsystems are still to come: empty pane views of the
// classes the window and its split tell apart (the split lets only the folder column collapse).
#pragma once

#include "ui/main/FlippedView.h"
#include "ui/reader/BodyView.h"  // the reading pane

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

// The message-list pane.
class MessagesView : public FlippedView {
 public:
  using FlippedView::FlippedView;
};

}  // namespace skylark
