// The body editor's toolbar band, 32 points high over the editor: bold, italic, underline, the
// family and size pop-ups, the three alignments, the text colour, outdent and indent, the list
// pop-up and Create Link. Every
// control acts on its editor through one undoable command and starts disabled until the editor's
// document is in; the buttons follow what is in effect at the caret. Main thread.
#pragma once

#include <QColor>
#include <QPointer>
#include <QStringList>

#include "platform/ui/KView.h"
#include "platform/ui/Panel.h"

namespace skylark {

class BlockBtn;
class BlockPopUpButton;
class EditorWebView;
class KButton;
class KColorWell;
class MarkdownMode;

class EditorToolbar final : public KView {
 public:
  // Make Link...: the link sheet over the window, offering the selection's first web address.
  void askForLink();
  static constexpr double kHeight = 32;
  // The sizes execCommand can apply, in pixels, for its sizes 1 to 7.
  static const QList<int>& sizes();

  // `margin` is the left edge of the first control (20 in the composer).
  EditorToolbar(EditorWebView* editor, double margin, QWidget* parent = nullptr);

  // The controls in creation order; enabled and disabled together.
  const QList<KView*>& controls() const { return controls_; }
  void enableButtons(bool enabled);
  // Buttons and pop-ups from the commands in effect at the caret (EditorWebView::state).
  void showState(const QStringList& state);
  // The account's default family and pixel size shown until the caret says otherwise.
  void showDefaultFont(const QString& family, double pixelSize);

  BlockBtn* boldButton() const { return bold_; }
  BlockBtn* italicButton() const { return italic_; }
  BlockBtn* underlineButton() const { return underline_; }
  BlockBtn* alignButton(int which) const { return align_[which]; }
  BlockPopUpButton* sizePopUp() const { return size_; }
  BlockPopUpButton* fontPopUp() const { return font_; }
  BlockPopUpButton* listPopUp() const { return list_; }
  KColorWell* colourWell() const { return colour_; }
  BlockBtn* linkButton() const { return link_; }
  // The Markdown and HTML buttons after the others, over the editor's source modes: while one
  // mode is on, every other control is off.
  void addSourceModes(MarkdownMode* modes);
  BlockBtn* markdownButton() const { return markdown_; }
  BlockBtn* htmlButton() const { return html_; }
  // The open link sheet, if any (tests answer it).
  Panel* linkSheet() const { return linkSheet_; }
  // A colour as the engine writes it ("rgb(r, g, b)", "rgba(...)" or "#rrggbb"); invalid if not.
  static QColor cssColour(const QString& css);

 private:
  void refresh();
  void showModeButtons();
  void enableForMode();

  EditorWebView* editor_;
  QList<KView*> controls_;
  BlockBtn* bold_ = nullptr;
  BlockBtn* italic_ = nullptr;
  BlockBtn* underline_ = nullptr;
  BlockBtn* align_[3] = {};
  BlockPopUpButton* font_ = nullptr;
  BlockPopUpButton* size_ = nullptr;
  BlockPopUpButton* list_ = nullptr;
  KColorWell* colour_ = nullptr;
  BlockBtn* link_ = nullptr;
  QPointer<Panel> linkSheet_;
  QPointer<MarkdownMode> modes_;
  BlockBtn* markdown_ = nullptr;
  BlockBtn* html_ = nullptr;
  double end_ = 0;
  bool refreshing_ = false;
  bool again_ = false;
};

}  // namespace skylark
