// The body editor's two source modes beside its page. Markdown: the text typed on the left is
// rendered on the right, read-only, with the body as it was when the mode began kept at the
// place of a marker line. HTML: the body's HTML, tidied, on the left, edits on either side
// copied to the other. Conversions are coalesced (the newest text waits while one runs), a
// result for a session already left is dropped, leaving and entering again keeps the text, and
// a read of the body (save, send) first renders the text as it stands. Renders and HTML edits
// go into the page in place, through the paste allow-list. Main thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

class QSplitter;

namespace skylark {

class EditorWebView;
class KCodeView;
class MarkdownToHtml;

class MarkdownMode final : public QObject {
  Q_OBJECT
 public:
  enum Mode { kPlain = 0, kRich = 1, kMarkdown = 2, kHtmlSource = 3 };
  // The line that stands for the kept body in the Markdown text.
  static constexpr char kMarker[] = "[original-html]";
  // HTML typed into the source pane goes into the body this long after the last key.
  static constexpr int kSourceDelayMs = 300;
  // Neither pane of the split may be dragged narrower than this (the source pane may collapse).
  static constexpr int kMinPaneWidth = 100;

  // `split` holds `source` first and `editor` second. `converter` null: the program's own, as
  // installed at each conversion.
  MarkdownMode(EditorWebView* editor, KCodeView* source, QSplitter* split, MarkdownToHtml* converter = nullptr,
               QObject* parent = nullptr);
  ~MarkdownMode() override;

  // The program's one Markdown converter (ComposerConverters'); null when none is installed.
  static MarkdownToHtml* sharedConverter();

  int mode() const { return mode_; }
  int baseMode() const { return baseMode_; }
  int tempmode() const { return tempmode_; }
  bool markdownOn() const { return mode_ == kMarkdown; }
  bool htmlOn() const { return mode_ == kHtmlSource; }
  // Whether a mode switch is half done (its reads of the page still on their way).
  bool switching() const { return blockPingPong_; }

  void enterMarkdown();
  void leaveMarkdown();
  void enterHtmlSource();
  void leaveHtmlSource();
  // Enters Markdown mode when the first content's format asks for it and it is not on yet.
  void loadMarkdown();

  // What the body is rendered from, and what it keeps at the marker.
  QString source() const;
  const QString& originalHtml() const { return originalHtml_; }
  void setOriginalHtml(const QString& html) { originalHtml_ = html; }
  // The text last handed to the converter (with its leading newline).
  const QString& markdownString() const { return markdownString_; }

  // A Markdown text written elsewhere (the source sheet) becomes the mode's text and is rendered.
  void takeSource(const QString& text);
  // Renders the text as it stands into the body, then calls `then` (at once outside the modes).
  void flush(std::function<void()> then);

  // The rendered document: the converted HTML split at the marker, each part in a
  // "quill_markdown" block, the kept body between them in a "quill_original_html" one without
  // its document tags, and the style first.
  static QString renderedDocument(const QString& converted, const QString& kept, const QString& css);
  // The style sheet of rendered Markdown.
  static QString css();
  // The top-level blocks of sanitised markup, its one wrapping block taken off; false when text
  // stands between them.
  static bool topBlocks(const QString& html, QStringList* blocks);
  // The kept body without its document's own tags, as the render shows it.
  static QString keptBody(const QString& kept);

 signals:
  // Posted on every switch into or out of a source mode, with the new mode.
  void modeChanged(int mode);
  // The buttons' states may differ now (a drag shut or opened the pane).
  void buttonsChanged();
  // A render is in the body.
  void rendered();

 private:
  void sourceEdited();
  void request(const QString& text);
  void answered(quint64 generation, const QString& text, bool ok, const QString& html, const QString& error);
  void settle();
  // A converted text into the body: only the blocks that differ from the render shown, when the
  // body is still that render; else the whole document.
  void show(const QString& converted);
  void applied();
  void applySource();
  void mirror();
  void showPane(bool shown);
  void splitterMoved();
  void announce();
  void styleForMarkdown();
  void styleForHtml();

  QPointer<EditorWebView> editor_;
  QPointer<KCodeView> source_;
  QPointer<QSplitter> split_;
  MarkdownToHtml* converter_;
  int mode_ = kRich;
  int baseMode_ = kRich;
  int tempmode_ = -1;
  bool blockPingPong_ = false;
  // Markdown sessions: each entry is a new generation, and answers of older ones are dropped.
  quint64 generation_ = 0;
  bool running_ = false;
  bool pending_ = false;
  int applying_ = 0;
  QString markdownString_;
  QString originalHtml_;
  // What the last session left: its text and kept body, taken back when nothing changed since.
  QString keptSource_;
  QString keptOriginal_;
  bool hasKept_ = false;
  // The render in the body, block by block, while it is there.
  struct Shown {
    bool valid = false;
    QString kept;
    QStringList above, below;
  };
  Shown shown_;
  QTimer sourceDelay_;
  std::vector<std::function<void()>> waiting_;
  bool loadedOnce_ = false;
};

}  // namespace skylark
