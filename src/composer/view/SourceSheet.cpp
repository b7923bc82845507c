/*
 * Shows a body's HTML or Markdown source beside a rendered preview, in a window-modal dialog that
 * start() fills. Typing in the source restarts previewDelay_, whose convert() produces the HTML
 * that showPreview() puts on the right. In a Markdown sheet, typing in the preview goes the other
 * way through backDelay_ and backConvert(). textVersion_ lets a late back-conversion see that the
 * source has changed, and settingText_ marks text set by code. Save hands the source to the
 * Markdown mode or the body editor, then closes the sheet.
 */
#include "composer/view/SourceSheet.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include "composer/MarkdownConverter.h"
#include "composer/view/EditorWebView.h"
#include "composer/view/HtmlToMarkdown.h"
#include "composer/view/MarkdownMode.h"
#include "core/Localized.h"
#include "core/PasteSanitizer.h"
#include "core/QuillHtml.h"
#include "platform/ui/KAlert.h"
#include "platform/ui/KCodeView.h"
#include "platform/ui/KWindow.h"

namespace skylark {

namespace {

// The preview and Save of an HTML sheet both pass through here, so what is written gets the same
// filtering as what was shown.
QString sanitised(const QString& html) {
  PasteImageSources images;
  images.ownSchemes = {QStringLiteral("skylark-edit")};
  return PasteSanitizer::sanitize(html, images).html;
}

}  // namespace

QColor SourceSheet::groupColour(Kind kind, int group) {
  const QColor suggestion(0x6e, 0x6e, 0x73);
  if (group == KCodeView::kComment) return kind == Kind::Markdown ? suggestion : QColor(0x1e, 0x8e, 0x3e);
  if (group == KCodeView::kEntity) return suggestion;
  // An invalid colour means no choice of its own; the colouring callback then leaves the decision
  // to the view.
  return {};
}

SourceSheet::SourceSheet(Kind kind, EditorWebView* editor, MarkdownMode* modes, QWidget* parent, MarkdownToHtml* toHtml,
                         HtmlToMarkdown* toMarkdown)
    : QDialog(parent), kind_(kind), editor_(editor), modes_(modes),
      toHtml_(toHtml), toMarkdown_(toMarkdown) {
  setObjectName(QStringLiteral("sourceSheet"));
  setWindowModality(Qt::WindowModal);
  // close() destroys the sheet, so it must be created with new, and the callbacks below hold a
  // QPointer because their answers may come after that.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(kind == Kind::Html ? L("Edit HTML Source") : L("Edit Markdown Source"));
  resize(900, 560);
  auto* split = new QSplitter(Qt::Horizontal, this);
  split->setHandleWidth(1);
  source_ = new KCodeView(split);
  source_->setSyntax(kind == Kind::Html ? KCodeView::Syntax::Html : KCodeView::Syntax::Markdown);
  QPalette palette = source_->palette();
  palette.setColor(QPalette::Base, QColor::fromHsvF(0, 0, 0.97));
  source_->setPalette(palette);
  // Returns false once it has coloured the range itself, and otherwise passes willColour on
  // unchanged.
  source_->setColouring([kind](int group, bool willColour, const KCodeView::Colour& colour, int start, int length) {
    const QColor c = groupColour(kind, group);
    if (!c.isValid()) return willColour;
    QTextCharFormat f;
    f.setForeground(c);
    colour(f, start, length);
    return false;
  });
  // The preview's pages are of the body's own profile.
  preview_ = new EditorWebView(editor->web(), split);
  preview_->setObjectName(QStringLiteral("sourceSheetPreview"));
  split->addWidget(source_);
  split->addWidget(preview_);
  split->setSizes({450, 450});
  cancel_ = new QPushButton(L("Cancel"), this);
  save_ = new QPushButton(L("Save"), this);
  save_->setObjectName(QStringLiteral("sourceSheetSave"));
  cancel_->setObjectName(QStringLiteral("sourceSheetCancel"));
  // Return belongs to the text: neither button is the dialog's default.
  save_->setAutoDefault(false);
  cancel_->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cancel_);
  buttons->addWidget(save_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(split, 1);
  layout->addLayout(buttons);
  connect(save_, &QPushButton::clicked, this, &SourceSheet::save);
  connect(cancel_, &QPushButton::clicked, this, &SourceSheet::cancel);
  previewDelay_.setSingleShot(true);
  backDelay_.setSingleShot(true);
  connect(&previewDelay_, &QTimer::timeout, this, &SourceSheet::convert);
  connect(&backDelay_, &QTimer::timeout, this, &SourceSheet::backConvert);
  connect(source_, &KCodeView::sourceEdited, this, &SourceSheet::textChanged);
  connect(preview_, &EditorWebView::typed, this, &SourceSheet::previewEdited);
}

SourceSheet::~SourceSheet() = default;

void SourceSheet::start() {
  QPointer<SourceSheet> self(this);
  // An empty document brings the preview's page up; showPreview() waits for pageReady if the
  // source is there first.
  preview_->load(EditorContent{});
  const auto fill = [self](const QString& text) {
    if (!self) return;
    // The flag makes textChanged() ignore this change; convert() is then called directly, without
    // the delay.
    self->settingText_ = true;
    self->source_->setSource(text);
    self->settingText_ = false;
    self->convert();
  };
  if (kind_ == Kind::Markdown) {
    const QString text = modes_ ? modes_->source() : QString();
    // The text is read now but filled in from the event loop, after start() has returned.
    QMetaObject::invokeMethod(this, [fill, text] { fill(text); }, Qt::QueuedConnection);
    return;
  }
  if (!editor_) return fill({});
  editor_->keptHtml([fill](const QString& html) {
    // Untidy HTML is shown as it is: Save never writes an empty text the user did not see.
    const std::optional<QString> tidy = quill::prettyHtml(html);
    fill(tidy && !tidy->isEmpty() ? *tidy : html);
  });
}

void SourceSheet::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // Tested before the plain Return below, which would otherwise swallow the shortcut.
  if (enter && (event->modifiers() & Qt::ControlModifier)) {
    save();
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    cancel();
    return;
  }
  // Return alone is the text's (a new line), never the dialog's.
  if (enter) return;
  QDialog::keyPressEvent(event);
}

void SourceSheet::textChanged() {
  if (settingText_) return;
  ++textVersion_;
  // The text is typed into: a back-conversion under way no longer applies.
  backDelay_.stop();
  // With a delay of 0 the timer fires when control is back in the event loop, so several changes
  // made in one go still give one conversion.
  previewDelay_.start(kind_ == Kind::Html ? kPreviewDelayMs : 0);
}

void SourceSheet::convert() {
  previewDelay_.stop();
  // Read when the conversion starts, not when the edit came, so the newest text is used.
  const QString text = source_->toPlainText();
  if (kind_ == Kind::Html) return showPreview(sanitised(text));
  // One conversion at a time; the newest text goes when the running one is back.
  if (running_) {
    // If two more edits arrive while the first text is converting, both only set this flag; the
    // answer then starts one conversion, of the latest text.
    pending_ = true;
    return;
  }
  running_ = true;
  QPointer<SourceSheet> self(this);
  // Looked up at each conversion, so a shared converter installed after the sheet was opened is
  // still found.
  MarkdownToHtml* toHtml = toHtml_ ? toHtml_ : MarkdownMode::sharedConverter();
  if (!toHtml) {
    running_ = false;
    return qWarning("[***ERROR***] Markdown conversion: no Markdown converter");
  }
  toHtml->convert(u'\n' + text, [self](MarkdownAnswer answer) {
    if (!self) return;
    self->running_ = false;
    // The marker stays a line of the preview: an edit there comes back with it.
    if (answer.ok)
      self->showPreview(QStringLiteral("<style>%1</style><div class=\"quill_markdown\">%2</div>").arg(MarkdownMode::css(), answer.html));
    else qWarning("[***ERROR***] Markdown conversion: %s", qPrintable(answer.error));
    // Done after a failed answer too, so text typed meanwhile still gets its turn.
    if (std::exchange(self->pending_, false)) self->convert();
  });
}

void SourceSheet::showPreview(const QString& html) {
  QPointer<SourceSheet> self(this);
  const auto apply = [self, html] {
    if (!self) return;
    self->preview_->replaceContent(html, [self] {
      if (!self) return;
      // The preview is edited only in a Markdown sheet, and only while it has the keyboard.
      self->preview_->setEditable(self->kind_ == Kind::Markdown);
      self->ready_ = true;
      emit self->previewUpdated();
    });
  };
  if (preview_->ready()) return apply();
  // Several previews may queue up before the page is ready; they run in the order they were
  // connected, so the newest ends up shown.
  connect(preview_, &EditorWebView::pageReady, this, apply, Qt::SingleShotConnection);
}

void SourceSheet::previewEdited() {
  const QWidget* focus = QApplication::focusWidget();
  // The keyboard focus must be in the preview or a child of it, since web views usually give focus
  // to an inner widget. Without this test, a change in the preview while the user types in the
  // source could overwrite that source.
  if (kind_ != Kind::Markdown || !ready_ || !focus || (focus != preview_ && !preview_->isAncestorOf(focus))) return;
  backDelay_.start(kBackDelayMs);
}

void SourceSheet::backConvert() {
  // Taken before two steps that may answer later and compared after each. If it is 4 here and a
  // key typed in the source makes it 5, the answer for 4 is dropped.
  const quint64 version = textVersion_;
  QPointer<SourceSheet> self(this);
  preview_->keptHtml([self, version](const QString& html) {
    if (!self || version != self->textVersion_) return;
    HtmlToMarkdown* toMarkdown = self->toMarkdown_ ? self->toMarkdown_ : HtmlToMarkdown::shared();
    if (!toMarkdown) {
      qWarning("[***ERROR***] Markdown from HTML: no converter");
      return emit self->backConverted(false);
    }
    toMarkdown->convert(html, [self, version](MarkdownFromHtml markdown) {
      if (!self) return;
      // The text typed meanwhile wins: the answer is for a text that is gone.
      if (version != self->textVersion_) return emit self->backConverted(false);
      if (!markdown.ok) {
        qWarning("[***ERROR***] Markdown from HTML: %s", qPrintable(markdown.error));
        return emit self->backConverted(false);
      }
      // Keeps textChanged() from converting this text back into the preview, which would replace
      // the page the user is typing in.
      self->settingText_ = true;
      self->source_->setSource(markdown.markdown);
      self->settingText_ = false;
      // Makes any other back-conversion started from the earlier text stale.
      ++self->textVersion_;
      emit self->backConverted(true);
    });
  });
}

void SourceSheet::save() {
  // Captured at the click, so the text written after the question below is the one the user was
  // asked about.
  const QString text = source_->toPlainText();
  QPointer<SourceSheet> self(this);
  const auto write = [self, text] {
    if (!self) return;
    // The text as it stands, never the preview: the body's own mode renders it from there.
    if (self->kind_ == Kind::Html) return self->write(sanitised(text), {});
    self->write({}, text);
  };
  // Only a source that is empty or all blanks needs the question; other text is written straight
  // away.
  if (!text.trimmed().isEmpty()) return write();
  auto* alert = new KAlert(this);
  alert->setMessageText(L("Replace the message with an empty body?"));
  alert->setInformativeText(L("The source is empty. Saving it removes everything the message holds."));
  alert->addButtonWithTitle(L("Replace"));
  alert->addButtonWithTitle(L("Cancel"));
  question_ = alert;
  // The cast gives null when there is no parent or its window is not a KWindow. Replace was added
  // first, so only its code writes; another answer leaves the sheet open with its text.
  alert->beginSheet(qobject_cast<KWindow*>(parentWidget() ? parentWidget()->window() : nullptr), [alert, write](int code) {
    alert->deleteLater();
    if (code == KAlert::kFirstButtonReturn) write();
  });
}

// One argument is used per kind and the other is empty. saved() goes out before close(), while the
// sheet still exists for its listeners.
void SourceSheet::write(const QString& html, const QString& markdown) {
  if (kind_ == Kind::Markdown && modes_) modes_->takeSource(markdown);
  else if (kind_ == Kind::Html && editor_) editor_->replaceContent(html);
  emit saved();
  close();
}

// Nothing was written to the body while editing, so closing is enough to discard the changes.
void SourceSheet::cancel() { close(); }

}  // namespace skylark
