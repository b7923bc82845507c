/*
 * Keeps the body editor and a text pane beside it in step, in either Markdown or HTML source mode.
 * Markdown edits go through request, the converter, answered and show, which renders them around
 * the kept original HTML; HTML edits wait for a short delay and go through applySource. Entering a
 * mode is asynchronous, and blockPingPong_ stays set until the pane is filled, so that edits and
 * mode changes in between are ignored. Readers of the body queue in flush, and settle lets them go
 * once no conversion, delayed edit or page change is outstanding.
 */
#include "composer/view/MarkdownMode.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QSplitter>
#include <QTextCursor>

#include "composer/ComposerEditorPort.h"
#include "composer/MarkdownConverter.h"
#include "composer/view/ComposerConverters.h"
#include "composer/view/EditorWebView.h"
#include "core/PasteSanitizer.h"
#include "core/QuillHtml.h"
#include "platform/ui/KCodeView.h"

static void initMarkdownResources() { Q_INIT_RESOURCE(markdown); }

namespace skylark {

MarkdownMode::MarkdownMode(EditorWebView* editor, KCodeView* source, QSplitter* split, MarkdownToHtml* converter,
                           QObject* parent)
    : QObject(parent), editor_(editor), source_(source), split_(split),
      converter_(converter) {
  baseMode_ = editor->textOnly() ? kPlain : kRich;
  mode_ = baseMode_;
  // Every HTML edit restarts this single-shot timer, so a burst of typing is applied once, after
  // it pauses.
  sourceDelay_.setSingleShot(true);
  connect(&sourceDelay_, &QTimer::timeout, this, &MarkdownMode::applySource);
  connect(source, &KCodeView::sourceEdited, this, &MarkdownMode::sourceEdited);
  connect(editor, &EditorWebView::typed, this, &MarkdownMode::mirror);
  connect(editor, &EditorWebView::pageReady, this, [this] {
    // Only the first ready signal opens Markdown by itself; a later one must not bring back a mode
    // the user has left.
    if (loadedOnce_ || !editor_) return;
    loadedOnce_ = true;
    loadMarkdown();
  });
  if (split) {
    split->setChildrenCollapsible(true);
    split->setCollapsible(0, true);
    // The text pane may be dragged shut, and splitterMoved reads that as leaving the mode; the
    // editor itself can never be dragged away.
    split->setCollapsible(1, false);
    source->setMinimumWidth(kMinPaneWidth);
    editor->setMinimumWidth(kMinPaneWidth);
    connect(split, &QSplitter::splitterMoved, this, &MarkdownMode::splitterMoved);
  }
  // Save and send read the body only once the text typed so far is in it.
  QPointer<MarkdownMode> self(this);
  // The hook can outlive this object, hence the guarded pointer; with the object gone the read
  // goes ahead at once instead of waiting for ever.
  editor->setReadHook([self](std::function<void()> then) {
    if (self) self->flush(std::move(then));
    else then();
  });
  showPane(false);
}

MarkdownMode::~MarkdownMode() {
  if (editor_) editor_->setReadHook({});
}

MarkdownToHtml* MarkdownMode::sharedConverter() {
  ComposerConverters* converters = ComposerConverters::shared();
  return converters ? &converters->toHtml() : nullptr;
}

// Read once, on first use, and kept for the life of the program; if the resource cannot be opened
// the sheet is empty and renders go out unstyled.
QString MarkdownMode::css() {
  static const QString sheet = [] {
    initMarkdownResources();
    QFile file(QStringLiteral(":/composer/styleEditorMd.css"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }();
  return sheet;
}

// The kept HTML is put inside a div, where the tags of a whole document have no place, so those
// are taken out first.
QString MarkdownMode::keptBody(const QString& kept) {
  QString body = kept;
  for (const char* tag : {"!DOCTYPE", "html", "/html", "head", "/head", "meta"}) body = quill::CleanTag(body, QLatin1String(tag));
  return body;
}

QString MarkdownMode::renderedDocument(const QString& converted, const QString& kept, const QString& css) {
  const QString style = QStringLiteral("<style>%1</style>").arg(css);
  const QLatin1String marker(kMarker);
  qsizetype at = converted.indexOf(marker);
  if (at < 0) return style + converted;
  qsizetype end = at + marker.size();
  // The marker alone in its paragraph takes the paragraph with it: neither half is left with
  // half a paragraph.
  if (converted.mid(at - 3, 3) == QLatin1String("<p>") && converted.mid(end, 4) == QLatin1String("</p>")) {
    // With a four-letter marker in "<p>x</p><p>MARK</p>y", at goes from 11 to 8 and end from 15 to
    // 19, leaving "<p>x</p>" above and "y" below.
    at -= 3;
    end += 4;
  }
  const QString body = keptBody(kept);
  // All three texts go in with one arg call, which replaces in a single pass; chained calls would
  // take a "%2" typed in the mail for a placeholder.
  return style + QStringLiteral("<div class=\"quill_markdown\">%1</div><div class=\"quill_original_html\">%2</div><div class=\"quill_markdown\">%3</div>")
                     .arg(converted.left(at), body, converted.mid(end));
}

QString MarkdownMode::source() const { return source_ ? source_->toPlainText() : QString(); }

void MarkdownMode::announce() {
  emit buttonsChanged();
  emit modeChanged(mode_);
  if (editor_ && editor_->owner()) editor_->owner()->editorModeChanged(mode_);
}

void MarkdownMode::showPane(bool shown) {
  if (!split_ || split_->count() < 2) return;
  // A splitter not yet laid out may be narrower than two panes, so the minimum stands in for its
  // width. The second half takes the odd pixel: 801 splits into 400 and 401.
  const int width = qMax(split_->width(), 2 * kMinPaneWidth);
  split_->widget(0)->setVisible(shown);
  split_->setSizes(shown ? QList<int>{width / 2, width - width / 2} : QList<int>{0, width});
}

void MarkdownMode::styleForMarkdown() {
  source_->setSyntax(KCodeView::Syntax::Markdown);
  QPalette palette = source_->palette();
  palette.setColor(QPalette::Base, QColor::fromHsvF(0, 0, 0.97));
  palette.setColor(QPalette::Text, QColor(0x44, 0x44, 0x44));
  source_->setPalette(palette);
  source_->setLineNumbersVisible(false);
  QFont font(QFontDatabase::families().contains(QStringLiteral("Menlo")) ? QStringLiteral("Menlo") : QStringLiteral("monospace"));
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(13);
  source_->setFont(font);
}

void MarkdownMode::styleForHtml() {
  source_->setSyntax(KCodeView::Syntax::Html);
  QFont font = QApplication::font();
  font.setPointSize(11);
  source_->setFont(font);
}

void MarkdownMode::loadMarkdown() {
  if (editor_ && editor_->format() == 2 && mode_ != kMarkdown) enterMarkdown();
}

void MarkdownMode::enterMarkdown() {
  // One source mode cannot be entered from the other: the current one has to be left first, which
  // brings mode_ back to baseMode_.
  if (!editor_ || !source_ || mode_ == kMarkdown || mode_ == kHtmlSource || blockPingPong_) return;
  blockPingPong_ = true;
  tempmode_ = -1;
  mode_ = kMarkdown;
  // Answers still due from an earlier session carry the old number and are dropped in answered.
  // That drop does not clear running_, so the flags are reset here, or request would wait for an
  // answer that never counts.
  ++generation_;
  running_ = pending_ = false;
  // Empty never equals a newline plus the pane's text, so the first flush of the session renders
  // even if nothing was typed.
  markdownString_.clear();
  emit buttonsChanged();
  KCodeView::setSettings({});
  styleForMarkdown();
  const quint64 mine = generation_;
  QPointer<MarkdownMode> self(this);
  const auto take = [self, mine](const QString& kept, const QString& text) {
    if (!self) return;
    // The divider can be dragged shut while the page is being asked, and that changes mode_ in
    // spite of blockPingPong_. The entry is then given up, but the block must still be lifted and
    // waiting readers served.
    if (mine != self->generation_ || self->mode_ != kMarkdown) {
      self->blockPingPong_ = false;
      return self->settle();
    }
    self->originalHtml_ = kept;
    // Filled while blockPingPong_ is still set, so a sourceEdited signal raised by this starts no
    // conversion.
    self->source_->setSource(text);
    QTextCursor start = self->source_->textCursor();
    start.movePosition(QTextCursor::Start);
    self->source_->setTextCursor(start);
    // The page is read-only during Markdown, since the next render would overwrite anything typed
    // there; leaveMarkdown turns editing on again.
    self->editor_->setEditable(false);
    self->showPane(true);
    if (self->editor_->isReply()) self->source_->setFocus();
    self->blockPingPong_ = false;
    self->announce();
    self->settle();
  };
  // Back without a rich edit since the last render: the text of that session comes back.
  editor_->unchangedSinceReplace([self, take](bool unchanged) {
    if (!self || !self->editor_) return;
    if (unchanged && self->hasKept_) return take(self->keptOriginal_, self->keptSource_);
    // The body was edited since the last render, so the remembered blocks no longer describe it
    // and the next render must replace it whole. On the path above they still hold, and patching
    // can go on.
    self->shown_ = {};
    self->editor_->keptHtml([take](const QString& html) { take(html, QStringLiteral("\n\n") + QLatin1String(kMarker)); });
  });
}

void MarkdownMode::leaveMarkdown() {
  if (mode_ != kMarkdown || blockPingPong_) return;
  blockPingPong_ = true;
  tempmode_ = -1;
  // Kept for a return to Markdown: enterMarkdown brings both back if the body has not been edited
  // in the meantime.
  keptSource_ = source();
  keptOriginal_ = originalHtml_;
  hasKept_ = true;
  // A render still on its way belongs to the session left: the body as it is now stays.
  ++generation_;
  running_ = pending_ = false;
  if (editor_) editor_->setEditable(true);
  mode_ = baseMode_;
  showPane(false);
  blockPingPong_ = false;
  announce();
  settle();
}

void MarkdownMode::enterHtmlSource() {
  if (!editor_ || !source_ || mode_ == kMarkdown || mode_ == kHtmlSource || blockPingPong_) return;
  blockPingPong_ = true;
  tempmode_ = -1;
  mode_ = kHtmlSource;
  emit buttonsChanged();
  KCodeView::Settings settings = KCodeView::settings();
  settings.suggestCompletions = true;
  KCodeView::setSettings(settings);
  styleForHtml();
  QPointer<MarkdownMode> self(this);
  // The mode is already set but the pane is still empty or old until this answer comes;
  // blockPingPong_ keeps that text from being applied to the body.
  editor_->keptHtml([self](const QString& html) {
    if (!self) return;
    if (self->mode_ != kHtmlSource) {
      self->blockPingPong_ = false;
      return self->settle();
    }
    // Untidy HTML is shown as it is: the pane never holds a text of before.
    const std::optional<QString> tidy = quill::prettyHtml(html);
    self->source_->setSource(tidy && !tidy->isEmpty() ? *tidy : html);
    self->showPane(true);
    self->source_->setLineNumbersVisible(true);
    self->blockPingPong_ = false;
    self->announce();
    self->settle();
  });
}

void MarkdownMode::leaveHtmlSource() {
  if (mode_ != kHtmlSource || blockPingPong_) return;
  // What was typed last goes in before the pane closes.
  if (sourceDelay_.isActive()) applySource();
  blockPingPong_ = true;
  tempmode_ = -1;
  mode_ = baseMode_;
  // By now mode_ is the base mode and any delayed edit has been read, so emptying the pane cannot
  // empty the body.
  if (source_) source_->setSource({});
  showPane(false);
  blockPingPong_ = false;
  announce();
  settle();
}

// Markdown is converted on every edit, with request holding the pace, while HTML waits for a pause
// because half-typed tags would be applied as they stand.
void MarkdownMode::sourceEdited() {
  if (blockPingPong_ || mode_ == kPlain || mode_ == kRich) return;
  if (mode_ == kMarkdown) return request(source());
  sourceDelay_.start(kSourceDelayMs);
}

void MarkdownMode::request(const QString& text) {
  // One conversion at a time; the newest text waits and goes when the running one is back.
  if (running_) {
    // Only the need is noted, not the text: answered reads the pane afresh. Typing "a", "ab",
    // "abc" during the first conversion converts "a" and then "abc".
    pending_ = true;
    return;
  }
  running_ = true;
  // The text is sent with a leading newline, and settle compares with the same prefix; change one
  // without the other and settle would ask for renders without end.
  markdownString_ = u'\n' + text;
  const QString sent = markdownString_;
  const quint64 mine = generation_;
  QPointer<MarkdownMode> self(this);
  MarkdownToHtml* converter = converter_ ? converter_ : sharedConverter();
  if (!converter) {
    // The program is ending (or never installed its converters): the answer is a failure, later.
    QMetaObject::invokeMethod(this, [this, mine, sent] { answered(mine, sent, false, {}, QStringLiteral("no Markdown converter")); },
                              Qt::QueuedConnection);
    return;
  }
  converter->convert(sent, [self, mine, sent](MarkdownAnswer answer) {
    if (self) self->answered(mine, sent, answer.ok, answer.html, answer.error);
  });
}

void MarkdownMode::answered(quint64 generation, const QString& text, bool ok, const QString& html, const QString& error) {
  (void)text;
  // Returns without touching running_, which by now belongs to the newer session.
  if (generation != generation_) return;  // a session already left
  running_ = false;
  // Shutting the pane by its divider changes mode_ but not generation_, so an answer of the
  // current number can still arrive outside Markdown. It is not shown.
  if (mode_ != kMarkdown) {
    pending_ = false;
    return settle();
  }
  if (!ok) {
    // The body keeps its last good render. As markdownString_ still matches the pane, settle does
    // not try the same text again, and a save goes on instead of hanging.
    qWarning("[***ERROR***] Markdown conversion: %s", qPrintable(error));
  } else if (editor_) {
    show(html);
  }
  if (std::exchange(pending_, false)) request(source());
  settle();
}

// Splits the converter's one outer div into its top-level elements, so that show can compare
// renders block by block: "<div><p>a</p><hr></div>" gives "<p>a</p>" and "<hr>". False means the
// shape is not that simple, and blocks may then be half filled and must not be used.
bool MarkdownMode::topBlocks(const QString& html, QStringList* blocks) {
  QStringView inner(html);
  inner = inner.trimmed();
  if (!inner.startsWith(QLatin1String("<div>")) || !inner.endsWith(QLatin1String("</div>"))) return false;
  // 5 is the length of "<div>" and 11 that of both outer tags together.
  inner = inner.mid(5, inner.size() - 11);
  // The allow-list writes every attribute value and text escaped: each '<' opens a tag.
  int depth = 0;
  qsizetype start = -1;
  for (qsizetype i = 0; i < inner.size(); ++i) {
    const QChar c = inner[i];
    if (c != u'<') {
      // Text directly between blocks belongs to none of them and would be lost, so it fails the
      // split; white space there is dropped.
      if (depth == 0 && !c.isSpace()) return false;
      continue;
    }
    const qsizetype end = inner.indexOf(u'>', i);
    if (end < 0) return false;
    const QStringView tag = inner.mid(i + 1, end - i - 1);
    if (tag.startsWith(u'/')) {
      if (--depth < 0) return false;
      if (depth == 0) blocks->append(inner.mid(start, end + 1 - start).toString());
    } else {
      const QStringView name = tag.left(tag.indexOf(u' ') < 0 ? tag.size() : tag.indexOf(u' '));
      const bool empty = name == QLatin1String("br") || name == QLatin1String("hr") || name == QLatin1String("img");
      if (empty && depth == 0) blocks->append(inner.mid(i, end + 1 - i).toString());
      // Void elements have no closing tag and must not raise the depth. For "<p>a<b>c</b></p>" it
      // runs 1, 2, 1, 0, and the block is cut from the start noted at the first step.
      if (!empty && depth++ == 0) start = i;
    }
    i = end;
  }
  return depth == 0;
}

void MarkdownMode::show(const QString& converted) {
  QStringList blocks;
  const QString marker = QStringLiteral("<p>%1</p>").arg(QLatin1String(kMarker));
  const qsizetype at = topBlocks(converted, &blocks) ? blocks.indexOf(marker) : -1;
  QPointer<MarkdownMode> self(this);
  ++applying_;
  if (at < 0) {
    // The marker inside a paragraph, or gone: the document as the render builds it, whole.
    shown_ = {};
    editor_->replaceContent(renderedDocument(converted, originalHtml_, css()), [self] {
      if (self) self->applied();
    });
    return;
  }
  Shown now{true, originalHtml_, blocks.mid(0, at), blocks.mid(at + 1)};
  // Patching is possible only if the last render was split into blocks around the same original,
  // as patches touch just the parts above and below it.
  if (shown_.valid && shown_.kept == now.kept) {
    std::vector<EditorWebView::Patch> patches;
    const auto diff = [&](int part, const QStringList& old, const QStringList& fresh) {
      qsizetype head = 0;
      while (head < old.size() && head < fresh.size() && old[head] == fresh[head]) ++head;
      // The tail stops short of the common head, so no block counts twice. From [a, b, c] to [a,
      // x, y, c], head and tail are 1 and the patch replaces one block at index 1 with "xy"; from
      // [a, a] to [a], it removes the block at index 1.
      qsizetype tail = 0;
      while (tail < old.size() - head && tail < fresh.size() - head && old[old.size() - 1 - tail] == fresh[fresh.size() - 1 - tail]) ++tail;
      if (head == old.size() && head == fresh.size()) return;
      patches.push_back({part, int(head), int(old.size() - head - tail), fresh.mid(head, fresh.size() - head - tail).join(QString())});
    };
    diff(0, shown_.above, now.above);
    diff(2, shown_.below, now.below);
    shown_ = now;
    // Built now rather than in the callback, so that the fallback shows the same render that
    // shown_ has just recorded.
    const QString whole = renderedDocument(converted, originalHtml_, css());
    editor_->patchContent(patches, [self, whole](bool patched) {
      if (!self || !self->editor_) return;
      if (patched) return self->applied();
      // The body is no longer the render patched: the whole document.
      self->editor_->replaceContent(whole, [self] {
        if (self) self->applied();
      });
    });
    return;
  }
  shown_ = now;
  const QString document = QStringLiteral("<style>%1</style><div class=\"quill_markdown\">%2</div><div class=\"quill_original_html\">%3</div>"
                                          "<div class=\"quill_markdown\">%4</div>")
                               .arg(css(), now.above.join(QString()), keptBody(originalHtml_), now.below.join(QString()));
  editor_->replaceContent(document, [self] {
    if (self) self->applied();
  });
}

// Pairs with the one ++applying_ in show or applySource. Each path there must end here exactly
// once, or settle would hold its readers for ever.
void MarkdownMode::applied() {
  --applying_;
  emit rendered();
  settle();
}

void MarkdownMode::takeSource(const QString& text) {
  if (!source_) return;
  source_->setSource(text);
  if (mode_ == kMarkdown && !blockPingPong_) request(source());
}

void MarkdownMode::flush(std::function<void()> then) {
  waiting_.push_back(std::move(then));
  settle();
}

// Called after every step that may have been the last one outstanding. If work remains it returns
// or starts that work, whose end calls here again, so readers wait through as many rounds as the
// text needs.
void MarkdownMode::settle() {
  if (waiting_.empty() || blockPingPong_) return;
  if (mode_ == kMarkdown) {
    if (running_ || pending_ || applying_) return;
    // The text as it stands, rendered once more when the last render was of an older one.
    if (markdownString_ != u'\n' + source()) return request(source());
  }
  // A reader does not sit out the delay: the typed HTML is applied now, and applied comes back
  // here to let the reader go.
  if (mode_ == kHtmlSource && sourceDelay_.isActive()) return applySource();
  if (applying_) return;
  // The list is taken out first, so a reader that calls flush again joins a new list and not the
  // one being walked.
  for (auto& then : std::exchange(waiting_, {}))
    if (then) then();
}

void MarkdownMode::applySource() {
  // Stopped first: with the timer still active, settle would apply the same text over again after
  // each replacement.
  sourceDelay_.stop();
  if (!editor_) return;
  // Typed HTML meets the paste allow-list before it becomes the body.
  PasteImageSources images;
  images.ownSchemes = {QStringLiteral("skylark-edit")};
  const QString html = PasteSanitizer::sanitize(source(), images).html;
  // The body is now the typed HTML and no longer a Markdown render, so there are no blocks left to
  // patch.
  shown_ = {};
  ++applying_;
  QPointer<MarkdownMode> self(this);
  editor_->replaceContent(html, [self] {
    if (self) self->applied();
  });
}

void MarkdownMode::mirror() {
  if (blockPingPong_ || mode_ != kHtmlSource || !source_ || !editor_) return;
  // The user types in the source: the page's change is the source's own, not copied back.
  if (source_->hasFocus()) return;
  QPointer<MarkdownMode> self(this);
  editor_->keptHtml([self](const QString& html) {
    // Mode and focus are checked again because both may have changed while the page was answering;
    // text the user has begun to type must not be replaced.
    if (!self || self->mode_ != kHtmlSource || self->source_->hasFocus()) return;
    const std::optional<QString> tidy = quill::prettyHtml(html);
    if (tidy && !tidy->isEmpty()) self->source_->setSource(*tidy);
  });
}

void MarkdownMode::splitterMoved() {
  if (!split_ || split_->count() < 2) return;
  // A drag of the divider: shut, the mode ends and is remembered; opened again, it comes back.
  const bool collapsed = split_->sizes().value(0) == 0;
  if (collapsed && (mode_ == kMarkdown || mode_ == kHtmlSource)) {
    tempmode_ = mode_;
    mode_ = baseMode_;
    emit buttonsChanged();
  } else if (!collapsed && (mode_ == kPlain || mode_ == kRich) && tempmode_ != -1) {
    mode_ = tempmode_;
    emit buttonsChanged();
  }
}

}  // namespace skylark
