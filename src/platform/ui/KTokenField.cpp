/*
 * Shows a list of tokens as rounded boxes followed by a line edit, and turns typed, pasted,
 * dropped or completed text into tokens. The inner canvas paints and takes the mouse; keys meant
 * for the line edit pass through eventFilter() to key() first. Text becomes tokens through
 * tokenize_ and goes back through format_. setTokens(), insertTokens() and removeTokens() change
 * tokens_, clear the selection and call relayout(), which rebuilds rects_; the two lists share
 * indexes, so painting and hit tests rely on that call. The last two methods also emit changed().
 */
#include "platform/ui/KTokenField.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFocusEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScrollBar>

#include <algorithm>

namespace skylark {

const QString KTokenField::kRecordType = QStringLiteral("application/x-skylark-addr");

namespace {

constexpr int kPadX = 6, kGap = 4, kMargin = 3;
// The room of the key part's menu arrow, right of the kind.
constexpr int kArrow = 9;
// A dropped or pasted record is bounded like a header's list.
constexpr int kMaxRecordTokens = 10000;

}  // namespace

// The content: paints the tokens, holds the line edit after the last one, takes drops.
class KTokenField::Canvas final : public QWidget {
 public:
  explicit Canvas(KTokenField* field) : QWidget(field), field_(field) { setAcceptDrops(true); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    for (int i = 0; i < field_->tokens_.size(); ++i) {
      const KToken& t = field_->tokens_[i];
      // The half pixel puts the one-pixel outline on pixel centres; the larger inset above and
      // below keeps the boxes of neighbouring rows apart.
      const QRectF r = QRectF(field_->rects_[i]).adjusted(0.5, 1.5, -0.5, -1.5);
      const bool selected = field_->selected_.contains(i);
      QColor fill = t.invalid ? QColor(0xF8, 0xD7, 0xD7) : t.isGroup() ? QColor(0xDD, 0xF0, 0xDD) : QColor(0xDC, 0xE8, 0xFA);
      QColor ink = t.invalid ? QColor(0xB0, 0x10, 0x10) : pal.color(QPalette::Text);
      if (selected) {
        // A selected invalid token stays red, only darker, so the selection does not hide that it
        // is invalid.
        fill = t.invalid ? QColor(0xC8, 0x20, 0x20) : pal.color(QPalette::Highlight);
        ink = pal.color(QPalette::HighlightedText);
      }
      QPainterPath path;
      path.addRoundedRect(r, r.height() / 2, r.height() / 2);
      p.fillPath(path, fill);
      if (t.invalid) {
        p.setPen(QPen(QColor(0xC8, 0x20, 0x20), 1));
        p.drawPath(path);
      }
      QRectF text = r.adjusted(kPadX, 0, -kPadX, 0);
      if (!t.kind.isEmpty()) {
        // The key part: the kind in white on the left, its right edge straight.
        const double kw = field_->kindRect(i).width();
        // The rounded shape is made one token height wider than the key part and then cut back to
        // kw, so only its left corners end up round.
        QPainterPath key;
        key.addRoundedRect(QRectF(r.left(), r.top(), kw + r.height(), r.height()), r.height() / 2, r.height() / 2);
        QPainterPath cut;
        cut.addRect(QRectF(r.left(), r.top(), kw, r.height()));
        p.fillPath(key.intersected(cut), selected ? fill.darker(130) : QColor(0x6E, 0x82, 0xA0));
        p.setPen(Qt::white);
        p.drawText(QRectF(r.left() + kPadX, r.top(), kw - kPadX - kArrow, r.height()), Qt::AlignVCenter | Qt::AlignLeft, t.kind);
        // The small arrow that says the key part opens the kinds.
        const double ax = r.left() + kw - kArrow - 1, ay = r.center().y() - 1.5;
        QPainterPath arrow;
        arrow.moveTo(ax, ay);
        arrow.lineTo(ax + 6, ay);
        arrow.lineTo(ax + 3, ay + 3.5);
        arrow.closeSubpath();
        p.fillPath(arrow, Qt::white);
        // The label starts after the key part, and the width left from here is what the eliding
        // below works with.
        text.setLeft(r.left() + kw + kGap);
      }
      p.setPen(ink);
      p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, QFontMetrics(p.font()).elidedText(t.label(), Qt::ElideRight, int(text.width())));
    }
  }
  void mousePressEvent(QMouseEvent* e) override {
    // Focus goes to the line edit on any press, because the keys that act on the selection are
    // caught there.
    field_->edit_->setFocus(Qt::MouseFocusReason);
    const int i = field_->tokenAt(e->pos());
    field_->pressed_ = i;
    field_->pressAt_ = e->pos();
    if (i < 0) {
      field_->setSelection({});
      return;
    }
    // A plain click on the key part (short of its right edge) opens the kinds, not a selection.
    if (field_->kindMenu_ && e->button() == Qt::LeftButton && e->modifiers() == Qt::NoModifier && !field_->readOnly_ &&
        e->pos().x() < field_->kindRect(i).right()) {
      // With pressed_ cleared, moving the mouse after the menu cannot start a drag. A token
      // without a kind does not get here: kindRect() gives an empty QRect, whose right() is -1.
      field_->pressed_ = -1;
      field_->setSelection({i});
      field_->showKindMenu(i);
      return;
    }
    if (e->modifiers() & Qt::ControlModifier) {
      QList<int> s = field_->selected_;
      if (s.contains(i)) s.removeAll(i);
      else s << i;
      field_->setSelection(s);
    } else if ((e->modifiers() & Qt::ShiftModifier) && field_->anchor_ >= 0) {
      QList<int> s;
      for (int k = std::min(i, field_->anchor_); k <= std::max(i, field_->anchor_); ++k) s << k;
      // setSelection() moves the anchor to the first selected index, so it is put back for the
      // next Shift click to stretch from the same token. With anchor 4, a Shift click on 2 selects
      // 2 to 4 and the anchor stays 4.
      const int anchor = field_->anchor_;
      field_->setSelection(s);
      field_->anchor_ = anchor;
    } else if (!field_->selected_.contains(i)) {
      // A press on a token that is already selected changes nothing, so several selected tokens
      // can be dragged together.
      field_->setSelection({i});
    }
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (field_->pressed_ >= 0 && (e->buttons() & Qt::LeftButton) &&
        (e->pos() - field_->pressAt_).manhattanLength() >= QApplication::startDragDistance()) {
      // Cleared before the drag, which runs its own event loop, so that later moves do not start a
      // second one.
      field_->pressed_ = -1;
      field_->startDrag();
    }
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    if (const int i = field_->tokenAt(e->pos()); i >= 0 && !field_->readOnly_) field_->editToken(i);
  }
  void contextMenuEvent(QContextMenuEvent* e) override {
    // A right click outside the selection selects that token first; inside it the whole selection
    // is kept, and the menu acts on all of it.
    if (const int i = field_->tokenAt(e->pos()); i >= 0 && !field_->selected_.contains(i)) field_->setSelection({i});
    field_->showMenu(mapToGlobal(e->pos()));
  }
  void dragEnterEvent(QDragEnterEvent* e) override { accepts(e); }
  void dragMoveEvent(QDragMoveEvent* e) override { accepts(e); }
  void dropEvent(QDropEvent* e) override {
    // Asked again at the drop itself, since the field may have become read-only during the drag.
    if (!accepts(e)) return;
    const QList<KToken> dropped = field_->tokensFrom(e->mimeData());
    // Dropped tokens go to the end of the list, wherever the pointer was.
    field_->insertTokens(int(field_->tokens_.size()), dropped);
    e->acceptProposedAction();
  }

 private:
  // A field takes drops from elsewhere only: its own tokens stay where they are.
  bool accepts(QDropEvent* e) {
    // source() is the canvas for the field's own drags, because startDrag() creates its QDrag with
    // canvas_.
    const bool ok = !field_->readOnly_ && e->source() != this &&
                    (e->mimeData()->hasFormat(kRecordType) || e->mimeData()->hasText());
    if (ok) e->acceptProposedAction();
    else e->ignore();
    return ok;
  }
  KTokenField* field_;
};

// The canvas is not resizable by the scroll area because relayout() sets its size. The event
// filter on the line edit is what lets key() see a key before the edit does. The default tokenizer
// and formatter below stand until others are set.
KTokenField::KTokenField(QWidget* parent) : QScrollArea(parent) {
  setWidgetResizable(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setFrameShape(QFrame::StyledPanel);
  canvas_ = new Canvas(this);
  edit_ = new QLineEdit(canvas_);
  edit_->setFrame(false);
  edit_->installEventFilter(this);
  setFocusProxy(edit_);
  setWidget(canvas_);
  connect(edit_, &QLineEdit::textEdited, this, [this](const QString& text) {
    // Typing drops the token selection, so a following Backspace acts on the typed text and not on
    // tokens.
    if (!selected_.isEmpty()) setSelection({});
    // A separator typed outside quotes ends an entry; a group text (";;Name;a;b;;") ends only
    // with its closing ";;".
    const bool groupText = text.startsWith(QStringLiteral(";;"));
    // An odd number of quotes means one is still open: "Doe, with one quote does not end there,
    // while "Doe, J", with two does. A group needs at least four characters, so the opening ";;"
    // is not taken for its own closing.
    const bool ends = groupText ? text.size() >= 4 && text.endsWith(QStringLiteral(";;"))
                                : !text.isEmpty() && (text.endsWith(u',') || text.endsWith(u';')) && text.count(u'"') % 2 == 0;
    if (ends && !singleLine_) {
      commit();
      return;
    }
    relayout();
    emit changed();
    emit completionsWanted(text);
  });
  // Splits at commas and drops blank parts: "a, ,b" gives two tokens.
  tokenize_ = [](const QString& text) {
    QList<KToken> out;
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts))
      if (!part.trimmed().isEmpty()) out << KToken::ofAddress({}, part.trimmed());
    return out;
  };
  // An invalid token is written as its raw text, so it survives a round trip through text and can
  // be mended.
  format_ = [](const QList<KToken>& tokens) {
    QStringList parts;
    for (const KToken& t : tokens) parts << (t.invalid ? t.text : t.mail);
    return parts.join(QStringLiteral(", "));
  };
  relayout();
}

// Emits no signal, so code can load the field without hearing its own change; replaceTokens() is
// the variant that reports. Text still being typed is left in the line edit.
void KTokenField::setTokens(QList<KToken> tokens) {
  tokens_ = std::move(tokens);
  selected_.clear();
  anchor_ = -1;
  relayout();
}

// Setting an equal list does nothing, which stops two objects that mirror each other from sending
// changed() back and forth.
void KTokenField::replaceTokens(QList<KToken> tokens) {
  if (readOnly_ || tokens == tokens_) return;
  setTokens(std::move(tokens));
  emit changed();
}

// Includes what is typed but not yet committed, so a caller does not lose the last entry.
QString KTokenField::text() const {
  QString out = format_(tokens_);
  const QString typed = edit_->text().trimmed();
  if (!typed.isEmpty()) out += (out.isEmpty() ? QString() : QStringLiteral(", ")) + typed;
  return out;
}

// The typed text is cleared as well, because text() would otherwise append it to the new tokens.
void KTokenField::setText(const QString& text) {
  edit_->clear();
  setTokens(tokenize_(text));
}

QWidget* KTokenField::canvas() const { return canvas_; }

QString KTokenField::typedText() const { return edit_->text(); }

// Takes indexes in any order: they are sorted, doubles are dropped and those outside the list
// removed, so {3, 1, 3, 9} over five tokens becomes {1, 3}. The other code relies on this order
// when it reads first() and last(). The anchor becomes the first index; callers that stretch a
// range restore their own.
void KTokenField::setSelection(QList<int> selection) {
  std::sort(selection.begin(), selection.end());
  selection.erase(std::unique(selection.begin(), selection.end()), selection.end());
  selection.erase(std::remove_if(selection.begin(), selection.end(), [this](int i) { return i < 0 || i >= tokens_.size(); }),
                  selection.end());
  selected_ = selection;
  anchor_ = selection.isEmpty() ? -1 : selection.first();
  // Scrolls to the row of the last selected token, with one token height of margin above and
  // below.
  if (!selection.isEmpty()) ensureVisible(0, rects_.value(selection.last()).center().y(), 0, rects_.value(0).height());
  canvas_->update();
}

int KTokenField::invalidCount() const {
  return int(std::count_if(tokens_.begin(), tokens_.end(), [](const KToken& t) { return t.invalid; }));
}

void KTokenField::setReadOnly(bool readOnly) {
  readOnly_ = readOnly;
  edit_->setReadOnly(readOnly);
}

// Turns the typed text into tokens at the end of the list. Blank text is left alone and nothing is
// emitted.
void KTokenField::commit() {
  if (readOnly_) return;
  const QString typed = edit_->text();
  if (typed.trimmed().isEmpty()) return;
  // Must come before insertTokens(): that emits changed(), and a listener calling text() would
  // otherwise read the entry twice, once as a token and once as typed text.
  edit_->clear();
  emit completionsWanted(QString());
  insertTokens(int(tokens_.size()), tokenize_(typed));
}

// The tokens replace what was typed. If the text yields none, the typed text stays as it was.
void KTokenField::takeCompletion(const QString& text) {
  if (readOnly_) return;
  const QList<KToken> taken = tokenize_(text);
  if (taken.isEmpty()) return;
  edit_->clear();
  insertTokens(int(tokens_.size()), taken);
}

void KTokenField::takeToken(const KToken& token) {
  if (readOnly_) return;
  edit_->clear();
  insertTokens(int(tokens_.size()), {token});
}

// An index outside the list is clamped, so a position worked out before a removal is still usable.
// The selection is cleared because its indexes would point at other tokens after the insertion.
// tokensAdded() goes out before changed(), when both the list and its layout are already up to
// date. readOnly_ is left to the callers.
void KTokenField::insertTokens(int at, const QList<KToken>& tokens) {
  at = std::clamp(at, 0, int(tokens_.size()));
  for (int i = 0; i < tokens.size(); ++i) tokens_.insert(at + i, tokens[i]);
  selected_.clear();
  anchor_ = -1;
  relayout();
  if (!tokens.isEmpty()) emit tokensAdded(tokens);
  emit changed();
}

// The indexes come by value because callers pass selected_ itself, which is cleared here.
void KTokenField::removeTokens(QList<int> indexes) {
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  QList<KToken> removed;
  // Goes from the highest index down so the lower ones stay valid: for {1, 3} token 3 is taken
  // first, then 1. Prepending gives the removed tokens back in field order.
  for (auto it = indexes.rbegin(); it != indexes.rend(); ++it)
    if (*it >= 0 && *it < tokens_.size()) removed.prepend(tokens_.takeAt(*it));
  selected_.clear();
  anchor_ = -1;
  relayout();
  if (!removed.isEmpty()) emit tokensRemoved(removed);
  emit changed();
}

// Takes the token out of the list and puts its text into the line edit, ahead of anything already
// typed there. The callers here check readOnly_ first; this method does not.
void KTokenField::editToken(int index) {
  if (index < 0 || index >= tokens_.size()) return;
  // Formatted before the removal, after which the index no longer names this token.
  const QString text = format_({tokens_[index]});
  removeTokens({index});
  const QString typed = edit_->text().trimmed();
  edit_->setText(typed.isEmpty() ? text : text + QStringLiteral(", ") + typed);
  // The caret stands right after the edited entry: with "a" put before a typed "b" the edit holds
  // "a, b" and the caret is at 1.
  edit_->setCursorPosition(int(text.size()));
  edit_->setFocus();
  relayout();
}

// Offers the tokens twice: as a JSON record for another token field, and as plain text for
// anything else. Indexes outside the list are skipped. The caller hands the result to the
// clipboard or the drag, which then owns it.
QMimeData* KTokenField::mimeFor(const QList<int>& indexes) const {
  QList<KToken> picked;
  QJsonArray records;
  for (int i : indexes) {
    if (i < 0 || i >= tokens_.size()) continue;
    const KToken& t = tokens_[i];
    picked << t;
    if (t.isGroup()) {
      QJsonArray members;
      for (const KTokenMember& m : t.members) members.append(QJsonObject{{QStringLiteral("mail"), m.mail}, {QStringLiteral("name"), m.name}});
      records.append(QJsonObject{{QStringLiteral("group"), t.group}, {QStringLiteral("name"), t.name}, {QStringLiteral("members"), members}});
      continue;
    }
    records.append(t.invalid ? QJsonObject{{QStringLiteral("text"), t.text}}
                             : QJsonObject{{QStringLiteral("mail"), t.mail}, {QStringLiteral("name"), t.name}});
  }
  auto* data = new QMimeData;
  const QJsonObject record{{QStringLiteral("windowId"), qint64(window() ? window()->winId() : 0)},
                           {QStringLiteral("tokens"), records}};
  data->setData(kRecordType, QJsonDocument(record).toJson(QJsonDocument::Compact));
  data->setText(format_(picked));
  return data;
}

// Prefers the record and falls back to the plain text if the record is malformed or too long. One
// bad entry is enough to refuse the whole record, so a list is never taken in part.
QList<KToken> KTokenField::tokensFrom(const QMimeData* data) const {
  if (!data) return {};
  if (data->hasFormat(kRecordType)) {
    const QJsonDocument doc = QJsonDocument::fromJson(data->data(kRecordType));
    const QJsonValue list = doc.object().value(QStringLiteral("tokens"));
    bool shaped = doc.isObject() && list.isArray() && list.toArray().size() <= kMaxRecordTokens;
    QList<KToken> record;
    const auto isMember = [](const QJsonObject& o) {
      return o.value(QStringLiteral("mail")).isString() && o.value(QStringLiteral("name")).isString();
    };
    for (const QJsonValue& v : list.toArray()) {
      const QJsonObject o = v.toObject();
      if (o.value(QStringLiteral("group")).isString() && o.value(QStringLiteral("name")).isString() &&
          o.value(QStringLiteral("members")).isArray() && o.value(QStringLiteral("members")).toArray().size() <= kMaxRecordTokens) {
        KToken g{o.value(QStringLiteral("name")).toString(), {}, {}, false, o.value(QStringLiteral("group")).toString(), {}};
        for (const QJsonValue& m : o.value(QStringLiteral("members")).toArray()) {
          if (!isMember(m.toObject())) shaped = false;
          g.members << KTokenMember{m.toObject().value(QStringLiteral("name")).toString(), m.toObject().value(QStringLiteral("mail")).toString()};
        }
        record << g;
      } else if (isMember(o))
        record << KToken::ofAddress(o.value(QStringLiteral("name")).toString(), o.value(QStringLiteral("mail")).toString());
      else if (o.value(QStringLiteral("text")).isString())
        record << KToken::ofText(o.value(QStringLiteral("text")).toString());
      else
        shaped = false;
    }
    // The record's tokens are checked again as text: a record from elsewhere cannot hand this
    // field an address its own parsing would not accept.
    if (shaped) return tokenize_(format_(record));
  }
  return data->hasText() ? tokenize_(data->text()) : QList<KToken>{};
}

// A cut in a read-only field only copies. The data is put on the clipboard before the tokens are
// removed, since the removal clears the selection it is built from.
void KTokenField::copySelection(bool cut) {
  if (selected_.isEmpty()) return;
  QApplication::clipboard()->setMimeData(mimeFor(selected_));
  if (cut && !readOnly_) removeTokens(selected_);
}

void KTokenField::pasteText(const QMimeData* data) {
  if (readOnly_) return;
  if (singleLine_) {
    // Plain text on the one line: line ends become spaces, nothing is read as a token.
    if (!data || !data->hasText()) return;
    QString text = data->text();
    // A run of line ends and tabs becomes a single space, so "a\r\nb" is inserted as "a b".
    text.replace(QRegularExpression(QStringLiteral("[\\r\\n\\t]+")), QStringLiteral(" "));
    edit_->insert(text);
    relayout();
    emit changed();
    emit completionsWanted(edit_->text());
    return;
  }
  const QList<KToken> pasted = tokensFrom(data);
  if (pasted.isEmpty()) return;
  // Typed text before the paste is committed first, so the order the user sees is kept.
  commit();
  // Read after commit(), which clears the selection when there was typed text: the paste then goes
  // to the end. With nothing typed the paste replaces the selection at its first index, and that
  // index must be read before removeTokens() clears it.
  int at = selected_.isEmpty() ? int(tokens_.size()) : selected_.first();
  if (!selected_.isEmpty()) removeTokens(selected_);
  insertTokens(at, pasted);
}

void KTokenField::startDrag() {
  if (selected_.isEmpty()) return;
  // Copies are kept because exec() runs an event loop in which the selection and the tokens can
  // change; finishDrag() compares against them. A read-only field offers a copy only, so its
  // tokens cannot be moved out.
  const QList<int> dragged = selected_;
  const QList<KToken> before = tokens_;
  auto* drag = new QDrag(canvas_);
  drag->setMimeData(mimeFor(dragged));
  finishDrag(dragged, before, drag->exec(readOnly_ ? Qt::CopyAction : (Qt::MoveAction | Qt::CopyAction), Qt::MoveAction));
}

void KTokenField::finishDrag(const QList<int>& dragged, const QList<KToken>& before, Qt::DropAction action) {
  // Only an accepted move takes the tokens away, and only while they are the ones dragged.
  if (action == Qt::MoveAction && tokens_ == before) removeTokens(dragged);
}

// Answers -1 for the gaps between tokens, the margins and the line edit's row space.
int KTokenField::tokenAt(QPoint p) const {
  for (int i = 0; i < rects_.size(); ++i)
    if (rects_[i].contains(p)) return i;
  return -1;
}

void KTokenField::fillMenu(QMenu& menu) {
  menu.setObjectName(QStringLiteral("tokenMenu"));
  menu.addAction(tr("Copy"), this, [this] { copySelection(false); });
  if (!readOnly_) {
    menu.addAction(tr("Cut"), this, [this] { copySelection(true); });
    // Editing is offered for exactly one token. The actions read selected_ when they are
    // triggered, not when the menu is built.
    if (selected_.size() == 1) menu.addAction(tr("Edit"), this, [this] { editToken(selected_.first()); });
    menu.addAction(tr("Remove"), this, [this] { removeTokens(selected_); });
  }
  if (menuFiller_) {
    menu.addSeparator();
    menuFiller_(menu, selected_);
  }
}

// The width of the kind's text, padding on both sides and the arrow: 30 pixels of text give 30 +
// 12 + 9 = 51. relayout() and kindRect() both use it, so the painted, clicked and reserved widths
// agree.
int KTokenField::keyWidth(const QFontMetrics& fm, const KToken& token) {
  return token.kind.isEmpty() ? 0 : fm.horizontalAdvance(token.kind) + 2 * kPadX + kArrow;
}

// In canvas coordinates, like rects_. A bad index or a token without a kind gives an empty
// rectangle, which showKindMenu() takes as nothing to show.
QRect KTokenField::kindRect(int index) const {
  if (index < 0 || index >= rects_.size() || index >= tokens_.size() || tokens_[index].kind.isEmpty()) return {};
  const QRect r = rects_[index];
  return QRect(r.left(), r.top(), keyWidth(QFontMetrics(font()), tokens_[index]), r.height());
}

void KTokenField::fillKindMenu(QMenu& menu, int index) {
  menu.setObjectName(QStringLiteral("tokenKindMenu"));
  if (kindMenu_ && index >= 0 && index < tokens_.size()) kindMenu_(menu, index);
}

void KTokenField::showKindMenu(int index) {
  const QRect key = kindRect(index);
  if (key.isEmpty()) return;
  QMenu menu(this);
  fillKindMenu(menu, index);
  // A menu that was given no entries is not opened.
  if (menu.isEmpty()) return;
  // Five points under the token's left edge.
  menu.exec(canvas_->mapToGlobal(QPoint(key.left(), key.bottom() + 5)));
}

void KTokenField::showMenu(QPoint at) {
  if (selected_.isEmpty()) return;
  QMenu menu(this);
  fillMenu(menu);
  menu.exec(at);
}

namespace {

// The keypad flag is masked out so that the keypad's Enter counts; with Shift, Ctrl or Alt held
// the key stays with the field.
bool isCompletionKey(const QKeyEvent* e) {
  const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
  if (mods != Qt::NoModifier) return false;
  switch (e->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Escape:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Returns true when the key is used up; false lets the line edit have it. The completion handler
// is asked first, so while it takes Up, Down or Return they do not reach the tokens. Its second
// argument is false for a real press and true when eventFilter() is only asking about a shortcut.
bool KTokenField::key(QKeyEvent* e) {
  if (completionKeys_ && isCompletionKey(e) && completionKeys_(e->key(), false)) return true;
  const bool shift = e->modifiers() & Qt::ShiftModifier;
  // Left and Backspace step from the text into the tokens only from here; with text selected they
  // stay ordinary editing keys.
  const bool atStart = edit_->cursorPosition() == 0 && !edit_->hasSelectedText();
  const int n = int(tokens_.size());
  if (e->matches(QKeySequence::SelectAll)) {
    QList<int> all;
    for (int i = 0; i < n; ++i) all << i;
    setSelection(all);
    edit_->selectAll();
    return true;
  }
  if (e->matches(QKeySequence::Copy) || e->matches(QKeySequence::Cut)) {
    // With no token selected the line edit copies or cuts its own selected text.
    if (selected_.isEmpty()) return false;
    copySelection(e->matches(QKeySequence::Cut));
    return true;
  }
  if (e->matches(QKeySequence::Paste)) {
    pasteText(QApplication::clipboard()->mimeData());
    return true;
  }
  if (e->key() == Qt::Key_Menu || (e->key() == Qt::Key_F10 && shift)) {
    if (selected_.isEmpty()) return false;
    showMenu(canvas_->mapToGlobal(rects_.value(selected_.last()).bottomLeft()));
    return true;
  }
  switch (e->key()) {
    case Qt::Key_Left:
      if (!selected_.isEmpty()) {
        // With Shift the end opposite the anchor moves. Anchor 2 and selection 2 to 4: the lead is
        // 4, the next index 3, and the selection shrinks to 2 to 3. With only 2 selected the lead
        // is 2 and it grows to 1 to 2.
        const int lead = selected_.first() == anchor_ ? selected_.last() : selected_.first();
        const int next = std::max(0, (shift ? lead : selected_.first()) - 1);
        if (shift) {
          const int anchor = anchor_;
          QList<int> s;
          for (int k = std::min(next, anchor); k <= std::max(next, anchor); ++k) s << k;
          setSelection(s);
          anchor_ = anchor;
        } else {
          setSelection({next});
        }
        return true;
      }
      if (atStart && n > 0) {
        // From the start of the text, Left goes to the last token, the one just before the line
        // edit.
        setSelection({n - 1});
        return true;
      }
      return false;
    case Qt::Key_Right:
      if (!selected_.isEmpty()) {
        const int last = selected_.last();
        if (shift && last + 1 < n) {
          const int anchor = anchor_;
          QList<int> s;
          for (int k = anchor; k <= last + 1; ++k) s << k;
          setSelection(s);
          anchor_ = anchor;
        } else if (!shift && last + 1 < n) {
          setSelection({last + 1});
        } else {
          // Past the last token the selection ends and the caret enters the text at its start, the
          // mirror of how Left leaves it.
          setSelection({});
          edit_->setCursorPosition(0);
        }
        return true;
      }
      return false;
    case Qt::Key_Backspace:
      if (readOnly_) return false;
      if (!selected_.isEmpty()) {
        removeTokens(selected_);
        return true;
      }
      if (atStart && n > 0) {
        setSelection({n - 1});  // the first press selects, the second deletes
        return true;
      }
      return false;
    case Qt::Key_Delete:
      if (readOnly_ || selected_.isEmpty()) return false;
      removeTokens(selected_);
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F2:
      if (selected_.size() == 1 && !readOnly_) {
        // A single selected token is opened for editing before typed text is considered. Only
        // Return and Enter go on to commit; F2 edits or does nothing here.
        editToken(selected_.first());
        return true;
      }
      if (e->key() != Qt::Key_F2 && !edit_->text().trimmed().isEmpty()) {
        commit();
        return true;
      }
      return false;
    default:
      return false;
  }
}

// Sees the line edit's events before the edit itself does; returning true keeps a key from it.
bool KTokenField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_) {
    if (event->type() == QEvent::KeyPress && key(static_cast<QKeyEvent*>(event))) return true;
    // The editing sequences are the field's own, not the menus' shortcuts.
    if (event->type() == QEvent::ShortcutOverride) {
      auto* k = static_cast<QKeyEvent*>(event);
      if (k->matches(QKeySequence::SelectAll) || k->matches(QKeySequence::Copy) || k->matches(QKeySequence::Cut) ||
          k->matches(QKeySequence::Paste) || k->key() == Qt::Key_Delete || k->key() == Qt::Key_Backspace ||
          k->key() == Qt::Key_Left || k->key() == Qt::Key_Right || k->key() == Qt::Key_F2 ||
          (completionKeys_ && isCompletionKey(k) && completionKeys_(k->key(), true))) {
        // Accepting the override makes Qt send the key as an ordinary KeyPress, which then arrives
        // at key() above.
        event->accept();
        return false;
      }
    }
    if (event->type() == QEvent::FocusOut) {
      // Opening a popup, such as the token menu, does not count as leaving. Switching to another
      // window emits editingEnded() but does not commit, so a half-typed entry is still there on
      // return.
      auto* f = static_cast<QFocusEvent*>(event);
      if (f->reason() != Qt::PopupFocusReason) emit editingEnded();
      if (commitsOnLeaving_ && f->reason() != Qt::PopupFocusReason && f->reason() != Qt::ActiveWindowFocusReason) commit();
    }
  }
  return QScrollArea::eventFilter(watched, event);
}

void KTokenField::keyPressEvent(QKeyEvent* event) {
  // A key the line edit left comes back here through its parents: it stops then.
  if (forwarding_) return event->ignore();
  // Keys that reach the scroll area itself get the same handling, and what key() leaves is passed
  // to the line edit.
  if (key(event)) return;
  forwarding_ = true;
  QApplication::sendEvent(edit_, event);
  forwarding_ = false;
}

void KTokenField::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  // The tokens wrap at the width: a new height alone (the field's own, or its line limit's)
  // moves none of them.
  if (viewport()->width() != laidOutWidth_) relayout();
}

// Places tokens from left to right and wraps them at the viewport's width, then gives the line
// edit the rest of the last row. With a width of 300 and tokens 120 wide, two fit at x 3 and 127;
// the third would end at 371, past 297, and starts a new row at x 3.
void KTokenField::relayout() {
  const QFontMetrics fm(font());
  const int lineH = fm.height() + 8;
  // Remembered before fitHeight() can change the field's height: the resize event that follows
  // finds the same width and does not lay out again.
  laidOutWidth_ = viewport()->width();
  const int width = std::max(80, viewport()->width());
  // The room the line edit asks for: its text and a little more, at least 60. It grows with the
  // typing, so a long entry can move to a row of its own.
  const int minEdit = std::max(60, fm.horizontalAdvance(edit_->text()) + 12);
  rects_.clear();
  rects_.reserve(tokens_.size());
  int x = kMargin, y = 0;
  for (const KToken& t : tokens_) {
    int w = fm.horizontalAdvance(t.label()) + 2 * kPadX;
    // With a kind the label's share is capped, and the painting elides what does not fit.
    if (!t.kind.isEmpty()) w = keyWidth(fm, t) + kGap + std::min(kMaxKindLabelWidth, fm.horizontalAdvance(t.label())) + 2 * kPadX;
    if (!singleLine_) w = std::min(width - 2 * kMargin, w);
    // The first token in a row does not wrap, since a new row would give it no more room and leave
    // an empty one behind.
    if (!singleLine_ && x > kMargin && x + w > width - kMargin) {
      x = kMargin;
      y += lineH;
    }
    rects_ << QRect(x, y, w, lineH);
    x += w + kGap;
  }
  if (singleLine_) {
    // The typed text takes what is left of the width, at least its own: past that the content
    // grows and the field scrolls sideways to the caret.
    const int total = std::max(width, x + minEdit + kMargin);
    // With a width of 300, x at 127 and 250 needed for the text, total is 380 and the edit gets
    // 380 - 3 - 127 = 250.
    edit_->setGeometry(x, 1, total - kMargin - x, lineH - 2);
    lines_ = 1;
    canvas_->resize(total, lineH);
    fitHeight();
    canvas_->update();
    return;
  }
  if (x > kMargin && x + minEdit > width - kMargin) {
    x = kMargin;
    y += lineH;
  }
  edit_->setGeometry(x, y + 1, width - kMargin - x, lineH - 2);
  // y is a whole number of rows, so a line edit at y of two rows means three lines.
  lines_ = y / lineH + 1;
  canvas_->resize(width, y + lineH);
  fitHeight();
  canvas_->update();
}

// Shows as many rows as there are, up to maxLines_; beyond that the area scrolls.
void KTokenField::fitHeight() {
  const int height = heightForLines(std::min(lines_, maxLines_));
  // Skipped when the height already fits, so typing within a row causes no resize.
  if (maximumHeight() != height || minimumHeight() != height) setFixedHeight(height);
  // Without focus the scroll position is left where the user put it.
  if (!edit_->hasFocus()) return;
  if (singleLine_) {
    // The caret's place within the text, turned into canvas coordinates below; the 24 pixels keep
    // some text in view beside it.
    const int caret = edit_->fontMetrics().horizontalAdvance(edit_->text().left(edit_->cursorPosition()));
    ensureVisible(edit_->x() + caret, edit_->height() / 2, 24, 0);
  }
  else ensureWidgetVisible(edit_, 0, 0);
}

QSize KTokenField::sizeHint() const { return {200, heightForLines(std::min(lines_, maxLines_))}; }

// The row height here must match lineH in relayout(). With a font height of 16 and a frame of 1,
// three lines take 3 * 24 + 2 = 74.
int KTokenField::heightForLines(int lines) const { return lines * (QFontMetrics(font()).height() + 8) + 2 * frameWidth(); }

void KTokenField::setSingleLine(bool single) {
  if (single == singleLine_) return;
  singleLine_ = single;
  setVerticalScrollBarPolicy(single ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  // Set before relayout(), whose fitHeight() reads it.
  if (single) maxLines_ = 1;
  relayout();
}

void KTokenField::setMaximumLines(int lines) {
  // Kept to at least one line, so the line edit does not vanish.
  lines = std::clamp(lines, 1, int(kMaxLines));
  if (lines == maxLines_) return;
  maxLines_ = lines;
  // The tokens keep their places: only the part shown changes.
  fitHeight();
}

}  // namespace skylark
