// Where the keyboard focus is, asked in one place: whether it sits in text the user can edit
// (line edits, text edits, spin boxes, editable combo boxes, editable web content through the
// view's focus proxy), and whether a popup menu or a modal dialog has the keyboard for now.
#pragma once

class QKeyEvent;
class QObject;
class QWidget;

namespace skylark {

class KFocus {
 public:
  KFocus() = delete;

  // The application's focus object takes text input and is not read-only.
  static bool isTextInput();
  static bool isTextInput(QObject* focusObject);
  // A popup menu is open or a modal dialog is up: the keys are theirs.
  static bool menuOrModalActive();
  // The focus widget is `pane`, one of its children, or the focus proxy of one of them.
  static bool isInside(const QWidget* pane);
  // Undo, redo, cut, copy, paste, select all and the delete-word keys: the keys a focused text
  // field must have before any menu's key equivalent.
  static bool isStandardEditingKey(const QKeyEvent* event);

  // A second source for web content, whose focus proxy may not answer the query: the page's
  // bridge reports focus entering or leaving an editable element of `view`.
  static void setEditableWebFocus(QObject* view, bool editable);
};

}  // namespace skylark
