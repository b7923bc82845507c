// An editable source-text view for HTML and Markdown: a plain text editor with syntax colouring,
// a line-number gutter and settings of its own (kept under its own keys), and a colouring
// callback through which its owner may colour a group itself or leave it to the view. Main thread.
#pragma once

#include <QPlainTextEdit>
#include <QTextCharFormat>

#include <functional>

namespace skylark {

class KCodeView : public QPlainTextEdit {
  Q_OBJECT
 public:
  enum class Syntax { Plain, Html, Markdown };
  // The groups the view colours. Html: 1 tag names, 2 attribute names, 3 quoted values,
  // 6 comments, 7 character entities. Markdown: 4 headings, 5 emphasis and code, 6 block quotes,
  // 7 links and images.
  enum Group { kTag = 1, kAttribute = 2, kString = 3, kHeading = 4, kEmphasis = 5, kComment = 6, kEntity = 7 };
  // Gives a colour to a range of the block being coloured (offsets inside the block).
  using Colour = std::function<void(const QTextCharFormat& format, int start, int length)>;
  // Asked before each group is coloured: answer whether the view still colours it itself.
  using Colouring = std::function<bool(int group, bool willColour, const Colour& colour, int start, int length)>;

  // The view's own settings, under its own keys of the program's settings.
  struct Settings {
    bool suggestCompletions = false;
    bool closeParenthesis = false;
    bool closeBrace = false;
  };
  static Settings settings();
  static void setSettings(const Settings& settings);

  explicit KCodeView(QWidget* parent = nullptr);
  ~KCodeView() override;

  void setSyntax(Syntax syntax);
  Syntax syntax() const { return syntax_; }
  void setColouringEnabled(bool on);
  bool colouringEnabled() const { return colouring_; }
  void setLineNumbersVisible(bool on);
  bool lineNumbersVisible() const { return lineNumbers_; }
  void setColouring(Colouring callback) { callback_ = std::move(callback); }
  const Colouring& colouring() const { return callback_; }

  // The text set by the program, not typed: one step, no change reported as typing.
  void setSource(const QString& text);
  // The format the view gives a group by itself.
  static QTextCharFormat formatOf(int group);

  int gutterWidth() const;

 signals:
  // The user changed the text (not setSource).
  void sourceEdited();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  class Gutter;
  class Highlighter;
  void paintGutter(QPaintEvent* event);
  void updateMargins();

  Gutter* gutter_ = nullptr;
  Highlighter* highlighter_ = nullptr;
  Syntax syntax_ = Syntax::Plain;
  Colouring callback_;
  bool colouring_ = true;
  bool lineNumbers_ = true;
  bool settingSource_ = false;
};

}  // namespace skylark
