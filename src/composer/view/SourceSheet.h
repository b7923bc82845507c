// A sheet over the composer that edits the body as source beside a live preview. HTML: the
// body's HTML, tidied (shown as it is when tidying fails), the preview following the text 300 ms
// after the last key. Markdown: the Markdown text, converted with coalescing into the preview,
// which may be edited while it has the keyboard; its edits come back as Markdown 500 ms after
// the last one, and only when the text was not typed into meanwhile. The preview is an editor
// page of our own (nothing in it runs or fetches); what goes into it passes the paste allow-list.
// Save (Ctrl+Return) writes exactly what the text holds into the body, asking first when the
// text is empty; Escape cancels and writes nothing; Return types a new line. Main thread.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <functional>

#include "platform/ui/KAlert.h"

class QPushButton;

namespace skylark {

class EditorWebView;
class HtmlToMarkdown;
class KCodeView;
class MarkdownMode;
class MarkdownToHtml;

class SourceSheet final : public QDialog {
  Q_OBJECT
 public:
  enum class Kind { Html, Markdown };
  static constexpr int kPreviewDelayMs = 300;
  static constexpr int kBackDelayMs = 500;

  // Opens on `editor`'s window. `modes` gives the Markdown text and takes it back on Save.
  // Converters null: the program's own.
  SourceSheet(Kind kind, EditorWebView* editor, MarkdownMode* modes, QWidget* parent, MarkdownToHtml* toHtml = nullptr,
              HtmlToMarkdown* toMarkdown = nullptr);
  ~SourceSheet() override;

  // Fills the text and the preview; `ready()` once the first preview is in.
  void start();
  bool ready() const { return ready_; }
  Kind kind() const { return kind_; }
  KCodeView* source() const { return source_; }
  EditorWebView* preview() const { return preview_; }
  // The question asked before an empty text replaces the body, while it is open.
  KAlert* question() const { return question_; }

  void save();
  void cancel();

  // The colouring the sheet gives groups 6 and 7 (the view colours the others itself).
  static QColor groupColour(Kind kind, int group);

 signals:
  void previewUpdated();
  void saved();
  // An edit of the preview came back as Markdown: put into the text, or dropped (the text was
  // typed into meanwhile, or the conversion failed).
  void backConverted(bool applied);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void textChanged();
  void convert();
  void showPreview(const QString& html);
  void previewEdited();
  void backConvert();
  void write(const QString& html, const QString& markdown);

  Kind kind_;
  QPointer<EditorWebView> editor_;
  QPointer<MarkdownMode> modes_;
  MarkdownToHtml* toHtml_;         // null: the program's own, as installed at each conversion
  HtmlToMarkdown* toMarkdown_;     // the same
  KCodeView* source_ = nullptr;
  EditorWebView* preview_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPointer<KAlert> question_;
  QTimer previewDelay_;
  QTimer backDelay_;
  bool ready_ = false;
  bool running_ = false;
  bool pending_ = false;
  // Counts changes of the text: a back-conversion applies only to the text it started from.
  quint64 textVersion_ = 0;
  bool settingText_ = false;
};

}  // namespace skylark
