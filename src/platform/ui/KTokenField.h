// An address field whose entries are tokens: typed text stays in a line edit (so input methods
// work) until it is committed, then the owner's tokenizer turns it into tokens, invalid ones drawn
// in red. Tokens are reached from the keyboard alone, copied as a private record plus plain text,
// and dragged between fields; a drag removes them from this field only when the drop was accepted.
// The field wraps up to five lines, then scrolls; in one-line mode it never wraps and scrolls
// sideways. A token may carry a kind, drawn as a key part before its label.
#pragma once

#include <QList>
#include <QScrollArea>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QFontMetrics;
class QLineEdit;
class QMenu;
class QMimeData;

namespace skylark {

struct KTokenMember {
  QString name, mail;
  bool operator==(const KTokenMember&) const = default;
};

struct KToken {
  QString name, mail;  // a valid token's address; a group's name
  QString text;        // an invalid token's text
  bool invalid = false;
  QString group;                // a group token's id; empty for an address
  QList<KTokenMember> members;  // a group's members
  QString kind;                 // what the token stands for ("From", "Subject"), drawn before its label
  std::shared_ptr<void> record; // the owner's record behind the token
  bool isGroup() const { return !group.isEmpty(); }
  static KToken ofAddress(QString name, QString mail) {
    KToken t;
    t.name = std::move(name);
    t.mail = std::move(mail);
    return t;
  }
  static KToken ofText(QString text) {
    KToken t;
    t.text = std::move(text);
    t.invalid = true;
    return t;
  }
  QString label() const { return invalid ? text : (name.isEmpty() ? mail : name); }
  bool operator==(const KToken&) const = default;
};

class KTokenField final : public QScrollArea {
  Q_OBJECT
 public:
  // The private drag and copy record: {"windowId", "tokens": [{"mail", "name"}, {"text"} or
  // {"group", "name", "members": [{"mail", "name"}]}]}.
  static const QString kRecordType;
  static constexpr int kMaxLines = 5;

  explicit KTokenField(QWidget* parent = nullptr);

  // Text to tokens (pasted, typed, dropped): every text reaches the tokens through it.
  void setTokenizer(std::function<QList<KToken>(const QString&)> tokenize) { tokenize_ = std::move(tokenize); }
  // Tokens to text: the plain text of a copy, and what editing a token gives back.
  void setFormatter(std::function<QString(const QList<KToken>&)> format) { format_ = std::move(format); }

  // The owner's items after the field's own in a token's menu, for the selected tokens.
  void setMenuFiller(std::function<void(QMenu&, const QList<int>& selection)> fill) { menuFiller_ = std::move(fill); }

  // The kinds a token's key part offers (a click on it opens them at the token); without one the
  // key part is drawn but a click there selects the token like its label.
  void setKindMenu(std::function<void(QMenu&, int token)> fill) { kindMenu_ = std::move(fill); }
  void fillKindMenu(QMenu& menu, int token);
  // Where token `index`'s key part is drawn (empty for a token without a kind).
  QRect kindRect(int index) const;

  // The completion list's keys (Up, Down, Return, Enter, Tab, Escape without modifiers) go to it
  // first: it answers whether it used the key; with `test` it only says whether it would.
  void setCompletionKeys(std::function<bool(int key, bool test)> keys) { completionKeys_ = std::move(keys); }
  // A suggestion the user took: the typed text is replaced by the tokens of `text`.
  void takeCompletion(const QString& text);

  // The owner's token in place of the typed text (a suggestion taken): changed() follows.
  void takeToken(const KToken& token);
  const QList<KToken>& tokens() const { return tokens_; }
  void setTokens(QList<KToken> tokens);
  // The user's edit that rewrites the tokens (a group replaced by its members): changed() follows.
  void replaceTokens(QList<KToken> tokens);
  // The tokens as text, then the typed text not yet committed.
  QString text() const;
  // Replaces everything: the text becomes tokens, nothing stays typed.
  void setText(const QString& text);
  QString typedText() const;
  QLineEdit* lineEdit() const { return edit_; }

  QList<int> selection() const { return selected_; }
  void setSelection(QList<int> selection);
  int invalidCount() const;

  void setReadOnly(bool readOnly);
  bool isReadOnly() const { return readOnly_; }
  // Lines the tokens and the typed text take (the field shows at most maximumLines() of them).
  int lineCount() const { return lines_; }
  // How many lines the field shows before it scrolls: kMaxLines, or fewer when its window is
  // short (at least one).
  void setMaximumLines(int lines);
  int maximumLines() const { return maxLines_; }
  // One line: the tokens and the typed text never wrap, the field scrolls sideways to the typed
  // text, and a pasted text becomes typed text on that line.
  void setSingleLine(bool single);
  bool isSingleLine() const { return singleLine_; }
  // Whether leaving the field turns the typed text into tokens (an address field's way).
  void setCommitsOnLeaving(bool commits) { commitsOnLeaving_ = commits; }
  // The widest a token's label is drawn where the token has a kind.
  static constexpr int kMaxKindLabelWidth = 120;
  // The field's height when it shows that many lines.
  int heightForLines(int lines) const;
  // Where token `index` is drawn, in the field's content.
  QRect tokenRect(int index) const { return index >= 0 && index < rects_.size() ? rects_[index] : QRect(); }

  // Commits the typed text as tokens (Enter, a separator, leaving the field).
  void commit();
  void copySelection(bool cut);
  // The token menu of the selection (what the menu key and a right click open).
  void fillMenu(QMenu& menu);
  void pasteText(const QMimeData* data);
  void editToken(int index);
  QMimeData* mimeFor(const QList<int>& indexes) const;
  // The tokens a dropped or pasted record holds: the private record when it has that shape, else
  // the text through the tokenizer.
  QList<KToken> tokensFrom(const QMimeData* data) const;
  // The end of a drag of `dragged` (the tokens were `before`): what the drop answered.
  void finishDrag(const QList<int>& dragged, const QList<KToken>& before, Qt::DropAction action);
  QWidget* canvas() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 signals:
  // The user changed the tokens or the typed text.
  void changed();
  // Tokens the user added (typed, pasted, dropped), once per change.
  void tokensAdded(const QList<KToken>& added);
  // The text being typed changed (empty once it was committed or cleared).
  void completionsWanted(const QString& text);
  // The keyboard left the field (not for a menu of its own).
  void editingEnded();
  // Tokens the user took away (deleted, cut, moved out by a drag, edited back into text).
  void tokensRemoved(const QList<KToken>& removed);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // Keys sent to the field itself are the typed text's.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  class Canvas;
  friend class Canvas;
  bool key(QKeyEvent* event);
  void insertTokens(int at, const QList<KToken>& tokens);
  void removeTokens(QList<int> indexes);
  void relayout();
  // The field's height for its lines and its limit.
  void fitHeight();
  void showMenu(QPoint at);
  void showKindMenu(int index);
  static int keyWidth(const QFontMetrics& fm, const KToken& token);
  int tokenAt(QPoint p) const;
  void startDrag();

  Canvas* canvas_ = nullptr;
  QLineEdit* edit_ = nullptr;
  std::function<QList<KToken>(const QString&)> tokenize_;
  std::function<QString(const QList<KToken>&)> format_;
  std::function<void(QMenu&, const QList<int>&)> menuFiller_;
  std::function<bool(int, bool)> completionKeys_;
  std::function<void(QMenu&, int)> kindMenu_;
  QList<KToken> tokens_;
  QList<QRect> rects_;
  QList<int> selected_;
  int anchor_ = -1;
  int lines_ = 1;
  int maxLines_ = kMaxLines;
  int laidOutWidth_ = -1;  // the viewport's width at the last layout
  bool readOnly_ = false;
  bool forwarding_ = false;
  bool singleLine_ = false;
  bool commitsOnLeaving_ = true;
  QPoint pressAt_;
  int pressed_ = -1;
};

}  // namespace skylark
