// The main window's panes, each its subsystem's own: the classes the window and its split tell
// apart (the split lets only the folder column collapse). The message-list pane is the list's own
// (ui/list/view/MessagesView.h).
#pragma once

#include "ui/main/FlippedView.h"
// The folder column and the account bar are the sidebar's.
#include "ui/sidebar/AccountLeftView.h"
#include "ui/sidebar/FolderView.h"
#include "ui/reader/BodyView.h"  // the reading pane
