#include "composer/view/SpareEditor.h"

#include "composer/view/EditorWebView.h"

namespace skylark {

SpareEditor::SpareEditor(std::shared_ptr<MailWebProfile> web, QObject* parent) : QObject(parent), web_(std::move(web)) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &SpareEditor::warmOne);
}

SpareEditor::~SpareEditor() {
  // Its page goes before the profile it was made on.
  delete spare_.data();
}

void SpareEditor::start(int delayMs) {
  stopped_ = false;
  if (!spare_) timer_.start(delayMs);
}

void SpareEditor::warmOne() {
  if (stopped_ || spare_) return;
  // Never shown while it waits: a page that is not drawn costs its renderer and little more.
  auto* editor = new EditorWebView(web_);
  editor->warm();
  spare_ = editor;
  ++warmed_;
}

EditorWebView* SpareEditor::take() {
  timer_.stop();
  EditorWebView* editor = spare_.data();
  spare_ = nullptr;
  if (!editor) {
    // Nothing warm: the next composer may find one.
    if (!stopped_) timer_.start(kReplaceDelayMs);
    return nullptr;
  }
  ++taken_;
  // The next one is made when the taker no longer needs the machine: once its page is drawn.
  QPointer<SpareEditor> self(this);
  const auto next = [self] {
    if (self && !self->stopped_ && !self->spare_) self->timer_.start(kReplaceDelayMs);
  };
  connect(editor, &EditorWebView::pageReady, this, next, Qt::SingleShotConnection);
  connect(editor, &QObject::destroyed, this, next, Qt::SingleShotConnection);
  return editor;
}

}  // namespace skylark
