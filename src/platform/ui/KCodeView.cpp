/*
 * Colours HTML or Markdown source as it is edited, numbers its lines and can add closing brackets
 * while typing. Qt hands changed blocks to the highlighter, which runs the current syntax's rule
 * table over them; a match goes through the owner's callback, if one is set, before the view's own
 * format is applied. The highlighter and the gutter both read the view's private state, and the
 * gutter hands its painting back to the view. The gutter's width follows the line count and is
 * reserved as the viewport's left margin.
 */
#include "platform/ui/KCodeView.h"

#include <QKeyEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QSettings>
#include <QSyntaxHighlighter>
#include <QTextBlock>

namespace skylark {

namespace {

const char kSettingsGroup[] = "KCodeView";

struct Rule {
  int group;
  QRegularExpression pattern;
  int capture = 0;  // the part of a match that is coloured
};

// Order matters: a later rule recolours what an earlier one matched. In title="a b=c" the
// attribute rule also takes b, then the string rule covers it; an entity inside the quotes keeps
// its own colour.
const QList<Rule>& htmlRules() {
  static const QList<Rule> rules{
      {KCodeView::kTag, QRegularExpression(QStringLiteral("</?([A-Za-z][A-Za-z0-9:-]*)")), 1},
      {KCodeView::kAttribute, QRegularExpression(QStringLiteral("\\s([A-Za-z_:][A-Za-z0-9_:.-]*)\\s*=")), 1},
      {KCodeView::kString, QRegularExpression(QStringLiteral("\"[^\"]*\"|'[^']*'")), 0},
      {KCodeView::kEntity, QRegularExpression(QStringLiteral("&[A-Za-z0-9#]+;")), 0},
  };
  return rules;
}

// Patterns see one block at a time, so ^ and $ are the ends of a line, and emphasis running over
// two lines is not matched.
const QList<Rule>& markdownRules() {
  static const QList<Rule> rules{
      {KCodeView::kHeading, QRegularExpression(QStringLiteral("^#{1,6}\\s.*$")), 0},
      {KCodeView::kEmphasis, QRegularExpression(QStringLiteral("\\*\\*[^*]+\\*\\*|\\*[^*\\s][^*]*\\*|__[^_]+__|`[^`]+`|~~[^~]+~~")), 0},
      {KCodeView::kComment, QRegularExpression(QStringLiteral("^\\s*>.*$")), 0},
      {KCodeView::kEntity, QRegularExpression(QStringLiteral("!?\\[[^\\]]*\\]\\([^)]*\\)")), 0},
  };
  return rules;
}

}  // namespace

class KCodeView::Highlighter final : public QSyntaxHighlighter {
 public:
  Highlighter(KCodeView* view) : QSyntaxHighlighter(view->document()), view_(view) {}

 protected:
  void highlightBlock(const QString& text) override {
    // Qt clears a block's formats before this call, so returning early leaves the text plain.
    if (!view_->colouring_ || view_->syntax_ == Syntax::Plain) return;
    // Writes to the block being coloured, so a callback must use it during its call and not keep
    // it.
    const Colour colour = [this](const QTextCharFormat& format, int start, int length) { setFormat(start, length, format); };
    const auto apply = [&](int group, int start, int length) {
      const bool itself = view_->callback_ ? view_->callback_(group, true, colour, start, length) : true;
      // When the callback answers true, this replaces whatever it coloured in the range itself.
      if (itself) setFormat(start, length, formatOf(group));
    };
    const QList<Rule>& rules = view_->syntax_ == Syntax::Html ? htmlRules() : markdownRules();
    for (const Rule& rule : rules) {
      // Attribute values and entities are coloured only inside or between tags as they are met.
      for (auto it = rule.pattern.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        apply(rule.group, int(m.capturedStart(rule.capture)), int(m.capturedLength(rule.capture)));
      }
    }
    // Runs last so that the comment colour covers tags and strings matched inside a comment.
    if (view_->syntax_ == Syntax::Html) comments(text, apply);
  }

 private:
  // Comments may run over several lines: the block's state says whether it starts inside one.
  template <typename Apply>
  void comments(const QString& text, const Apply& apply) {
    // When the state differs from the one stored before, Qt goes on to colour the next block too,
    // so typing a closing mark also recolours the lines below.
    setCurrentBlockState(0);
    int start = previousBlockState() == 1 ? 0 : int(text.indexOf(QLatin1String("<!--")));
    while (start >= 0) {
      // The search skips the four characters of an opening mark, but begins at 0 when the comment
      // came from the line above. In "a <!-- b --> c" start is 2, the search begins at 6, end is 9
      // and the length is 10.
      const int end = int(text.indexOf(QLatin1String("-->"), start + (previousBlockState() == 1 && start == 0 ? 0 : 4)));
      int length;
      if (end < 0) {
        setCurrentBlockState(1);
        length = int(text.size()) - start;
      } else {
        length = end - start + 3;
      }
      apply(kComment, start, length);
      start = end < 0 ? -1 : int(text.indexOf(QLatin1String("<!--"), start + length));
    }
  }

  KCodeView* view_;
};

class KCodeView::Gutter final : public QWidget {
 public:
  explicit Gutter(KCodeView* view) : QWidget(view), view_(view) {}
  QSize sizeHint() const override { return {view_->gutterWidth(), 0}; }

 protected:
  void paintEvent(QPaintEvent* event) override { view_->paintGutter(event); }

 private:
  KCodeView* view_;
};

KCodeView::Settings KCodeView::settings() {
  QSettings store;
  store.beginGroup(QLatin1String(kSettingsGroup));
  Settings s;
  s.suggestCompletions = store.value(QStringLiteral("SuggestCompletions"), false).toBool();
  s.closeParenthesis = store.value(QStringLiteral("CloseParenthesis"), false).toBool();
  s.closeBrace = store.value(QStringLiteral("CloseBrace"), false).toBool();
  return s;
}

void KCodeView::setSettings(const Settings& s) {
  QSettings store;
  store.beginGroup(QLatin1String(kSettingsGroup));
  store.setValue(QStringLiteral("SuggestCompletions"), s.suggestCompletions);
  store.setValue(QStringLiteral("CloseParenthesis"), s.closeParenthesis);
  store.setValue(QStringLiteral("CloseBrace"), s.closeBrace);
}

// The gutter is a child of the view and the highlighter a child of the document, so Qt deletes
// both.
KCodeView::KCodeView(QWidget* parent) : QPlainTextEdit(parent) {
  setObjectName(QStringLiteral("codeView"));
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  QFont mono(QStringLiteral("monospace"));
  mono.setStyleHint(QFont::Monospace);
  mono.setPixelSize(13);
  setFont(mono);
  gutter_ = new Gutter(this);
  highlighter_ = new Highlighter(this);
  connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { updateMargins(); });
  // A scroll moves the gutter's pixels by the same dy; otherwise only the rows at the changed
  // height are drawn again.
  connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
    if (dy) gutter_->scroll(0, dy);
    else gutter_->update(0, rect.y(), gutter_->width(), rect.height());
  });
  connect(document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
    if (!settingSource_ && (removed || added)) emit sourceEdited();
  });
  updateMargins();
}

KCodeView::~KCodeView() = default;

void KCodeView::setSyntax(Syntax syntax) {
  if (syntax_ == syntax) return;
  syntax_ = syntax;
  highlighter_->rehighlight();
}

void KCodeView::setColouringEnabled(bool on) {
  if (colouring_ == on) return;
  colouring_ = on;
  highlighter_->rehighlight();
}

void KCodeView::setLineNumbersVisible(bool on) {
  lineNumbers_ = on;
  gutter_->setVisible(on);
  updateMargins();
}

// The change signal arrives inside setPlainText, so the flag has to be up around that call to keep
// sourceEdited quiet.
void KCodeView::setSource(const QString& text) {
  settingSource_ = true;
  setPlainText(text);
  settingSource_ = false;
}

// An unknown group gets an empty format, which changes nothing.
QTextCharFormat KCodeView::formatOf(int group) {
  QTextCharFormat f;
  switch (group) {
    case kTag: f.setForeground(QColor(0x88, 0x12, 0x80)); break;
    case kAttribute: f.setForeground(QColor(0x99, 0x45, 0x00)); break;
    case kString: f.setForeground(QColor(0x1a, 0x1a, 0xa6)); break;
    case kHeading: f.setForeground(QColor(0x1c, 0x4f, 0x9c)); f.setFontWeight(QFont::Bold); break;
    case kEmphasis: f.setForeground(QColor(0x80, 0x40, 0x00)); break;
    case kComment: f.setForeground(QColor(0x23, 0x6e, 0x25)); break;
    case kEntity: f.setForeground(QColor(0x55, 0x55, 0xaa)); break;
    default: break;
  }
  return f;
}

int KCodeView::gutterWidth() const {
  if (!lineNumbers_) return 0;
  int digits = 1;
  for (int n = qMax(1, blockCount()); n >= 10; n /= 10) ++digits;
  return 8 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * qMax(2, digits);
}

void KCodeView::updateMargins() { setViewportMargins(gutterWidth(), 0, 0, 0); }

void KCodeView::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  const QRect r = contentsRect();
  gutter_->setGeometry(QRect(r.left(), r.top(), gutterWidth(), r.height()));
}

void KCodeView::keyPressEvent(QKeyEvent* event) {
  // Ctrl+Return is the window's (a composer sends with it); Return alone types a new line.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && (event->modifiers() & Qt::ControlModifier)) {
    event->ignore();
    return;
  }
  // The closing characters the settings ask for go in after the opening ones, the caret between.
  const Settings s = settings();
  const QString typed = event->text();
  QPlainTextEdit::keyPressEvent(event);
  const QString closing = (s.closeParenthesis && typed == QLatin1String("(")) ? QStringLiteral(")")
                          : (s.closeBrace && typed == QLatin1String("{")) ? QStringLiteral("}")
                                                                          : QString();
  if (!closing.isEmpty()) {
    // The insertion pushes the caret past the closing character, so it is moved back: "f(" becomes
    // "f()" with the caret at 2. This is a second edit and emits sourceEdited again.
    QTextCursor c = textCursor();
    c.insertText(closing);
    c.movePosition(QTextCursor::Left);
    setTextCursor(c);
  }
}

// Called from the gutter's own paint event, as the painter is opened on that widget.
void KCodeView::paintGutter(QPaintEvent* event) {
  QPainter p(gutter_);
  p.fillRect(event->rect(), QColor(0xee, 0xee, 0xee));
  p.setPen(QColor(0x99, 0x99, 0x99));
  p.setFont(font());
  QTextBlock block = firstVisibleBlock();
  int top = int(blockBoundingGeometry(block).translated(contentOffset()).top());
  const int line = fontMetrics().height();
  while (block.isValid() && top <= event->rect().bottom()) {
    if (block.isVisible())
      p.drawText(0, top, gutter_->width() - 4, line, Qt::AlignRight, QString::number(block.blockNumber() + 1));
    // A wrapped block advances by its full height, so its number stands only beside its first row.
    top += int(blockBoundingRect(block).height());
    block = block.next();
  }
}

}  // namespace skylark
