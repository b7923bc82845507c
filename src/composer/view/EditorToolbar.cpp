/*
 * Lays out a row of formatting controls that send commands to the editor's web view and show the
 * formatting it reports back. The controls start disabled and are enabled once the page is ready.
 * From then on the editor's change reports lead to a question for the current state, whose answer
 * arrives in a callback and is written into the buttons, pop-ups and colour well. The default font
 * and size take a separate path, straight from the editor's own values.
 */
#include "composer/view/EditorToolbar.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QPointer>

#include "composer/view/EditorWebView.h"
#include "platform/ui/KColorWell.h"
#include "platform/ui/KImage.h"
#include "platform/ui/KWindow.h"
#include "platform/ui/KMenu.h"
#include "ui/appearance/AlertWWWView.h"
#include "ui/appearance/BlockBtn.h"
#include "ui/appearance/Templates.h"

namespace skylark {

namespace {

// Lines as a paragraph stands: kind 0 left, 1 centred, 2 right, 3 indented, 4 outdented.
KImage paragraphImage(int kind) {
  const int side = 14;
  // Twice the pixels at a device ratio of 2, so all drawing below is in a 14 by 14 point space.
  QImage pixels(side * 2, side * 2, QImage::Format_ARGB32_Premultiplied);
  pixels.fill(Qt::transparent);
  pixels.setDevicePixelRatio(2);
  QPainter p(&pixels);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(80, 80, 80));
  const int widths[4] = {14, 9, 12, 8};
  for (int i = 0; i < 4; ++i) {
    int w = widths[i];
    int x = 0;
    // Whole-number division: the centred line of width 9 starts at (14 - 9) / 2 = 2, the
    // right-aligned one at 5.
    if (kind == 1) x = (side - w) / 2;
    if (kind == 2) x = side - w;
    if (kind == 3 || kind == 4) {
      w = 8;
      x = 6;
    }
    // The four lines start at 1.5, 5, 8.5 and 12, so the last ends at 13.5, inside the image.
    p.drawRect(QRectF(x, 1.5 + i * 3.5, w, 1.5));
  }
  if (kind == 3 || kind == 4) {
    QPolygonF arrow;
    // The arrow takes x 0 to 4, clear of the shortened lines that start at 6; it points right for
    // indent and left for outdent.
    if (kind == 3) arrow << QPointF(0, 4) << QPointF(4, 7) << QPointF(0, 10);
    else arrow << QPointF(4, 4) << QPointF(0, 7) << QPointF(4, 10);
    p.drawPolygon(arrow);
  }
  p.end();
  return KImage(pixels);
}

// A link of two rounded rings, for the Create Link button.
KImage linkImage() {
  QImage pixels(28, 28, QImage::Format_ARGB32_Premultiplied);
  pixels.fill(Qt::transparent);
  pixels.setDevicePixelRatio(2);
  QPainter p(&pixels);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(80, 80, 80), 1.5));
  p.setBrush(Qt::NoBrush);
  // The origin moves to the image's centre before the turn, so the two rings, overlapping by one
  // point around it, stay centred on the diagonal.
  p.translate(7, 7);
  p.rotate(-45);
  p.drawRoundedRect(QRectF(-6.5, -2.5, 7, 5), 2.5, 2.5);
  p.drawRoundedRect(QRectF(-0.5, -2.5, 7, 5), 2.5, 2.5);
  p.end();
  return KImage(pixels);
}

}  // namespace

// Gives an invalid colour for text it can't read, which the caller must check. Alpha is dropped:
// "rgba(10, 20, 30, 0.5)" gives 10, 20, 30.
QColor EditorToolbar::cssColour(const QString& css) {
  // "rgb(r, g, b)" or "rgba(r, g, b, a)" as the engine gives them, or "#rrggbb".
  if (css.startsWith(u'#')) return QColor::fromString(css);
  const qsizetype open = css.indexOf(u'('), close = css.indexOf(u')');
  // A missing closing bracket leaves close at -1, below any found opening one, so the second test
  // covers it too.
  if (open < 0 || close < open) return {};
  const QStringList parts = css.mid(open + 1, close - open - 1).split(u',');
  if (parts.size() != 3 && parts.size() != 4) return {};
  int rgb[3];
  for (int i = 0; i < 3; ++i) {
    bool ok = false;
    rgb[i] = parts[i].trimmed().toInt(&ok);
    if (!ok || rgb[i] < 0 || rgb[i] > 255) return {};
  }
  return QColor(rgb[0], rgb[1], rgb[2]);
}

// The order matters: a size's position plus one is the number exchanged with the editor, so 10 is
// 1 and 48 is 7. Adding or moving an entry changes what every later number means.
const QList<int>& EditorToolbar::sizes() {
  static const QList<int> pixels{10, 13, 16, 18, 24, 32, 48};
  return pixels;
}

EditorToolbar::EditorToolbar(EditorWebView* editor, double margin, QWidget* parent)
    : KView(QRectF(0, 0, 600, kHeight), parent), editor_(editor) {
  setObjectName(QStringLiteral("editorToolbar"));
  setFixedHeight(int(kHeight));
  const Templates& t = Templates::sharedTemplates();
  double x = margin;
  // Puts a control at the running x, cut down to a whole point, and keeps the y and height it was
  // made with. With a margin of 10 the three letter buttons stand at 10, 30 and 50 and the font
  // pop-up at 70. Only controls placed here are in the list that enableButtons walks.
  const auto place = [&](KView* control, double width, double gap = 0) {
    x = double(int(x + gap));
    QRectF f = control->frame();
    f.moveLeft(x);
    f.setWidth(width);
    control->setFrame(f);
    x += width;
    control->setEnabled(false);
    addSubview(control);
    controls_ << control;
  };
  // The handlers hold this guarded pointer, so a click after the editor is gone does nothing.
  QPointer<EditorWebView> view(editor);
  // A button without a title gets the image style, so its caller must set an image afterwards.
  const auto button = [&](const QString& title, const QString& tip, double y, EditorWebView::Command command, bool sticky) {
    auto* b = new BlockBtn(QRectF(0, y, 20, 20));
    if (!title.isEmpty()) b->setTitle(title);
    b->setToolTip(tip);
    b->setButtonType(sticky ? KButtonType::pushOnPushOff : KButtonType::momentaryLight);
    b->setBlockDrawingBlock(title.isEmpty() ? t.imageBlock : t.borderlessBlock);
    b->setActionBlock([view, command](KButton*) {
      if (view) view->run(command);
    });
    return b;
  };
  bold_ = button(QStringLiteral("B"), QCoreApplication::translate("EditorToolbar", "Bold"), 6, EditorWebView::Command::Bold, true);
  place(bold_, 20);
  italic_ = button(QStringLiteral("I"), QCoreApplication::translate("EditorToolbar", "Italic"), 6, EditorWebView::Command::Italic, true);
  place(italic_, 20);
  underline_ = button(QStringLiteral("U"), QCoreApplication::translate("EditorToolbar", "Underline"), 6, EditorWebView::Command::Underline, true);
  place(underline_, 20);

  font_ = new BlockPopUpButton(QRectF(0, 0, 85, 32));
  font_->setPopDrawingBlock(t.dropdownPopBlock);
  QStringList families = QFontDatabase::families();
  std::sort(families.begin(), families.end(), [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  for (const QString& family : families) font_->addItemWithTitle(family);
  font_->setActionBlock([this, view](KButton*) {
    // The font goes to the editor by name, while the size below goes by position.
    if (view) view->runWithValue(EditorWebView::ValueCommand::FontName, font_->titleOfSelectedItem());
  });
  place(font_, 85);

  size_ = new BlockPopUpButton(QRectF(0, 0, 40, 32));
  size_->setPopDrawingBlock(t.dropdownPopBlock);
  for (int px : sizes()) size_->addItemWithTitle(QString::number(px));
  size_->setActionBlock([this, view](KButton*) {
    // Picking 16, the third entry, sends "3", the same numbering showState reads back.
    if (view) view->runWithValue(EditorWebView::ValueCommand::FontSize, QString::number(size_->indexOfSelectedItem() + 1));
  });
  place(size_, 40);

  const EditorWebView::Command aligns[3] = {EditorWebView::Command::AlignLeft, EditorWebView::Command::AlignCenter,
                                            EditorWebView::Command::AlignRight};
  const QString alignTips[3] = {QCoreApplication::translate("EditorToolbar", "Align Left"), QCoreApplication::translate("EditorToolbar", "Align Center"), QCoreApplication::translate("EditorToolbar", "Align Right")};
  for (int i = 0; i < 3; ++i) {
    align_[i] = button({}, alignTips[i], 8, aligns[i], i < 2);
    align_[i]->setImage(paragraphImage(i));
    place(align_[i], 20, i == 0 ? 2 : 0);
  }
  // The colour of the text at the caret; a colour chosen in its chooser colours the selection.
  colour_ = new KColorWell(QRectF(0, 7, 18, 18));
  colour_->setColor(QColor(0, 0, 0));
  colour_->setToolTip(QCoreApplication::translate("EditorToolbar", "Text Colour"));
  colour_->setChangeHandler([view](KColorWell* well) {
    // HexRgb writes "#rrggbb" without alpha, so pure red goes out as "#ff0000".
    if (view) view->runWithValue(EditorWebView::ValueCommand::ForeColor, well->color().name(QColor::HexRgb));
  });
  place(colour_, 18, 3);
  auto* outdent = button({}, QCoreApplication::translate("EditorToolbar", "Indent Left"), 8, EditorWebView::Command::Outdent, false);
  outdent->setImage(paragraphImage(4));
  place(outdent, 20, 5);
  auto* indent = button({}, QCoreApplication::translate("EditorToolbar", "Indent Right"), 8, EditorWebView::Command::Indent, false);
  indent->setImage(paragraphImage(3));
  place(indent, 20);

  list_ = new BlockPopUpButton(QRectF(0, -1, 20, 32));
  list_->setPopDrawingBlock(t.dropdownPopPureBlock);
  // The positions carry the meaning, not the titles, two of which are alike: 0 is no list, 1
  // bullets, 2 numbers. showState selects by the same positions.
  list_->addItemWithTitle(QStringLiteral("\u25CF"));
  list_->addItemWithTitle(QStringLiteral("\u25CF"));
  list_->addItemWithTitle(QStringLiteral("1\u2219"));
  list_->setActionBlock([this, view](KButton*) {
    if (!view) return;
    // The first item stands for no list and changes nothing.
    const int chosen = list_->indexOfSelectedItem();
    if (chosen == 1) view->run(EditorWebView::Command::BulletList);
    if (chosen == 2) view->run(EditorWebView::Command::NumberedList);
  });
  place(list_, 20);

  link_ = new BlockBtn(QRectF(0, 9, 20, 20));
  link_->setToolTip(QCoreApplication::translate("EditorToolbar", "Create Link"));
  link_->setBlockDrawingBlock(t.imageBlock);
  link_->setImage(linkImage());
  link_->setActionBlock([this](KButton*) { askForLink(); });
  place(link_, 20);

  showDefaultFont(editor->fontFamily(), editor->fontSize());
  connect(editor, &EditorWebView::pageReady, this, [this, editor] {
    // The load may have brought the sending account's own family and size.
    showDefaultFont(editor->fontFamily(), editor->fontSize());
    enableButtons(true);
    refresh();
  });
  connect(editor, &EditorWebView::defaultFontChanged, this, [this, editor] { showDefaultFont(editor->fontFamily(), editor->fontSize()); });
  connect(editor, &EditorWebView::stateMayHaveChanged, this, &EditorToolbar::refresh);
  // A page that was ready before the connections above were made has already sent its signal, so
  // the same steps are taken here.
  if (editor->ready()) {
    enableButtons(true);
    refresh();
  }
}

void EditorToolbar::askForLink() {
  // The sheet offers the first web address of the selection; its Done links the selection (or
  // puts the address in at the caret) where the caret was when the sheet opened.
  QPointer<EditorWebView> view(editor_);
  QPointer<EditorToolbar> self(this);
  // The suggestion comes through a callback, by which time the toolbar or the editor may be gone.
  // The sheet's own callback needs just the editor and so guards only that.
  editor_->suggestedLink([self, view](const QString& suggestion) {
    if (!self || !view) return;
    self->linkSheet_ = AlertWWWView::showLinkSheet(qobject_cast<KWindow*>(view->window()), [view](const QString& address) {
      if (view) view->insertLink(address);
    }, suggestion);
  });
}

void EditorToolbar::enableButtons(bool enabled) {
  for (KView* control : std::as_const(controls_)) control->setEnabled(enabled);
}

void EditorToolbar::refresh() {
  // One question at a time: a burst of reports asks once more when the answer is in.
  if (refreshing_) {
    again_ = true;
    return;
  }
  refreshing_ = true;
  QPointer<EditorToolbar> self(this);
  editor_->state([self](const QStringList& state) {
    if (!self) return;
    self->refreshing_ = false;
    self->showState(state);
    // The flag is cleared before asking again, or each answer would start another question. Five
    // reports during one open question lead to a single further one.
    if (std::exchange(self->again_, false)) self->refresh();
  });
}

// The state mixes bare words with "name=value" entries. A missing word switches its button off,
// but a missing size or colour leaves the last one shown.
void EditorToolbar::showState(const QStringList& state) {
  bold_->setState(state.contains(QLatin1String("bold")) ? kOnState : kOffState);
  italic_->setState(state.contains(QLatin1String("italic")) ? kOnState : kOffState);
  underline_->setState(state.contains(QLatin1String("underline")) ? kOnState : kOffState);
  const char* aligns[3] = {"justifyLeft", "justifyCenter", "justifyRight"};
  for (int i = 0; i < 3; ++i) align_[i]->setState(state.contains(QLatin1String(aligns[i])) ? kOnState : kOffState);
  // Numbered is tested first, so it wins if both kinds of list are reported.
  list_->selectItemAtIndex(state.contains(QLatin1String("insertOrderedList"))     ? 2
                           : state.contains(QLatin1String("insertUnorderedList")) ? 1
                                                                                   : 0);
  for (const QString& s : state) {
    if (s.startsWith(QLatin1String("fontSize="))) {
      // "fontSize=3" gives 3 and selects index 2, which is 16. Text that is no number gives 0,
      // which the range test rejects.
      const int n = s.mid(9).toInt();
      if (n >= 1 && n <= sizes().size()) size_->selectItemAtIndex(n - 1);
    }
    if (s.startsWith(QLatin1String("foreColor="))) {
      // An unreadable colour keeps the well as it was.
      if (const QColor c = cssColour(s.mid(10)); c.isValid()) colour_->setColor(c);
    }
  }
}

// A family the pop-up doesn't list leaves the font selection unchanged, whereas the size falls
// back to the nearest one offered.
void EditorToolbar::showDefaultFont(const QString& family, double pixelSize) {
  const QList<KMenuItem*> items = font_->menu()->items();
  for (int i = 0; i < items.size(); ++i)
    if (items[i]->title().compare(family, Qt::CaseInsensitive) == 0) font_->selectItemAtIndex(i);
  int nearest = 0;
  // The strict comparison keeps the earlier, smaller size on a tie: 17 lies as near to 16 as to 18
  // and shows 16, while 14 shows 13.
  for (int i = 0; i < sizes().size(); ++i)
    if (std::abs(sizes()[i] - pixelSize) < std::abs(sizes()[nearest] - pixelSize)) nearest = i;
  size_->selectItemAtIndex(nearest);
}

}  // namespace skylark
