// What the preference store asks of the application shell (Dock badge, status item, the process's
// kind, the main window and its bar). The user interface implements it; the default does nothing.
#pragma once

#include <QString>

namespace skylark {

class AppShell {
 public:
  // How the running program shows itself: with a Dock (task-bar) icon and menus of its own, or as
  // a user-interface element that lives only in its status item.
  enum class ProcessType { ForegroundApplication, UIElement };

  virtual ~AppShell() = default;

  virtual void TransformProcess(ProcessType type) {}
  // CreateStatusBar makes the status item when there is none; RemoveStatusBar forgets it.
  virtual void CreateStatusBar() {}
  virtual void RemoveStatusBar() {}
  // An empty text clears the badge.
  virtual void SetDockBadge(const QString& text) {}
  // The status item's badge; an empty text clears it.
  virtual void AssignBadge(const QString& text) {}

  virtual bool windowIsFullScreen() const { return false; }  // the main window
  virtual void SetBarViewNeedsDisplay() {}
  virtual void SplitResized() {}  // re-lays out the main window's three panes
  // Redraws every open composer window at once.
  virtual void DisplayComposerWindows() {}
};

}  // namespace skylark
