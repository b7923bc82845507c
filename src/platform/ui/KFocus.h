// Where the keyboard focus is, as the key handlers need it: whether typing goes into text (a line
// edit, a text view, a spin box, an editable combo box, an editable element of a web page), and
// whether a popup menu or a modal dialog has the keys. Every key handler of the program asks
// here, so a single-letter shortcut never fires while the user types.
#pragma once

class QObject;
class QWidget;

namespace skylark {

class KFocus {
 public:
  // The focus object accepts input-method text and is not read-only; or a web view whose page
  // reported an editable element focused holds the focus (its focus proxy included).
  static bool isTextInput();
  // The same test for one object (what isTextInput asks of the focus object).
  static bool acceptsTextInput(QObject* object);
  // A popup (an open menu) or a modal dialog is active: the main window's keys stand aside.
  static bool menuOrModalActive();
  // The focus widget is the pane, one of its children, or the focus proxy of one of them.
  static bool isInside(const QWidget* pane);

  // Fed by a web page's bridge (focusin/focusout of editable elements); the flag is dropped
  // when the view goes away.
  static void setWebEditing(QWidget* webView, bool editing);
  static bool isWebEditing(const QWidget* webView);
};

}  // namespace skylark
