// The main window's panes while their subsystems are still to come: empty pane views of the
// classes the window and its split tell apart (the split lets only the folder column collapse).
// The message-list pane is the list's own (ui/list/view/MessagesView.h).
#pragma once

#include "ui/main/FlippedView.h"
// The folder column and the account bar are the sidebar's.
#include "ui/sidebar/AccountLeftView.h"
#include "ui/sidebar/FolderView.h"

namespace skylark {

// The reading pane.
class BodyView : public FlippedView {
 public:
  using FlippedView::FlippedView;
};

}  // namespace skylark
