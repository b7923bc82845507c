/*
 * Runs each search twice under one generation number: the engine's find highlights and counts the
 * matches, while a chain of script calls gathers their heights slice by slice and ends by building
 * the marks view. A new search raises the number, so late answers to an older one are dropped. The
 * marks view is replaced, not updated, both for a new search and after a resize.
 */
#include "composer/view/EditorFind.h"

#include <QEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QVariantMap>
#include <QWebEngineFindTextResult>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include "composer/view/EditorWebView.h"
#include "ui/reader/ScrollbarMarksView.h"

namespace skylark {

namespace {

// A pass reads at most this many slices (500 text nodes each): a hostile page ends it, not us.
constexpr int kMaxSlices = 4000;
// And draws at most this many marks.
constexpr qsizetype kMaxMarks = 100000;

}  // namespace

EditorFind::EditorFind(EditorWebView* view) : QObject(view), view_(view) { view->installEventFilter(this); }

bool EditorFind::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
    if (marks_ && event->type() == QEvent::Resize) showMarks();
    emit viewResized();
  }
  return QObject::eventFilter(watched, event);
}

// The marks are created on the web view, not on this object, so they are deleted here; the pointer
// is already null if they went first.
EditorFind::~EditorFind() {
  if (marks_) delete marks_.data();
}

void EditorFind::highlight(const QString& text, bool caseSensitive, std::function<void(int)> counted) {
  // Raised before the early returns, so an empty text also makes the answers still on their way
  // stale.
  const int gen = ++gen_;
  fractions_.clear();
  if (marks_) delete marks_.data();
  if (!view_ || !view_->page()) {
    if (counted) counted(0);
    return;
  }
  QWebEnginePage* page = view_->page();
  if (text.isEmpty()) {
    page->findText(QString());
    if (counted) counted(0);
    emit marked(0);
    return;
  }
  const QWebEnginePage::FindFlags flags = caseSensitive ? QWebEnginePage::FindCaseSensitively : QWebEnginePage::FindFlags();
  // The highlights and the marks' pass at once: the pass's slices leave the page between them.
  QPointer<EditorFind> self(this);
  page->findText(text, flags, [self, gen, counted = std::move(counted)](const QWebEngineFindTextResult& result) {
    if (self && gen == self->gen_ && counted) counted(result.numberOfMatches());
  });
  pass(text, caseSensitive, gen, 0);
}

void EditorFind::next(const QString& text) {
  if (!view_ || !view_->page() || text.isEmpty()) return;
  view_->page()->findText(text);
}

void EditorFind::pass(const QString& text, bool caseSensitive, int gen, int from) {
  if (!view_ || !view_->page() || gen != gen_) return;
  // Slices 0 to 3999 are read; at the limit the heights gathered so far are still shown.
  if (from >= kMaxSlices) return showMarks();
  // The text goes in as one JSON array literal, never as code.
  const QString literal = QString::fromUtf8(QJsonDocument(QJsonArray{text, caseSensitive, gen, from}).toJson(QJsonDocument::Compact));
  // A page without the editor's script answers done with no heights, which ends the pass with zero
  // marks.
  const QString source =
      QStringLiteral("(function(a){var e=window.skylarkEditor;return e&&e.matchRects?e.matchRects.apply(e,a):{done:true,fractions:[]};})(%1)")
          .arg(literal);
  QPointer<EditorFind> self(this);
  view_->page()->runJavaScript(source, QWebEngineScript::ApplicationWorld, [self, text, caseSensitive, gen, from](const QVariant& v) {
    if (!self || gen != self->gen_) return;
    const QVariantMap slice = v.toMap();
    for (const QVariant& f : slice.value(QStringLiteral("fractions")).toList())
      if (self->fractions_.size() < kMaxMarks) self->fractions_ << f.toDouble();
    // An answer without "done" counts as done, so a failed script call ends the chain instead of
    // asking on.
    if (slice.value(QStringLiteral("done"), true).toBool()) return self->showMarks();
    self->pass(text, caseSensitive, gen, from + 1);
  });
}

void EditorFind::showMarks() {
  if (!view_) return;
  if (marks_) delete marks_.data();
  const QRectF track(view_->width() - kTrackWidth, 0, kTrackWidth, view_->height());
  marks_ = new ScrollbarMarksView(track, fractions_, view_);
  marks_->setObjectName(QStringLiteral("findMarks"));
  marks_->show();
  marks_->raise();
  emit marked(int(fractions_.size()));
}

}  // namespace skylark
