// A composer's body as a user meets it: where its keys go and what it holds. The body is a web
// page, so its text is read back through the editor and its keys go to the engine's own input
// widget. Header-only: only what already links the composer's view includes it.
#pragma once

#include "composer/ComposerController.h"
#include "composer/ComposerEditorPort.h"
#include "composer/view/ComposerWindow.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace skylark::testing {

// Events are handled until `done` holds or `seconds` have passed; whether it held.
inline bool pumpComposerUntil(const std::function<bool()>& done, int seconds = 20) {
  QDeadlineTimer until(seconds * 1000);
  while (!done()) {
    if (until.hasExpired()) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// The body's text as its editor reads it back; empty when no answer came in time.
inline QString composerBodyText(ComposerWindow* window, int seconds = 20) {
  if (!window || !window->editor()) return {};
  auto text = std::make_shared<std::optional<QString>>();
  window->editor()->snapshot([text](BodySnapshot s) { *text = std::move(s.text); });
  pumpComposerUntil([&] { return text->has_value(); }, seconds);
  return text->value_or(QString());
}

// Where the body's keys go once its page is in, the caret where typing starts.
inline QWidget* composerTypingTarget(ComposerWindow* window, int seconds = 20) {
  QPointer<ComposerWindow> alive(window);
  pumpComposerUntil([&] { return !alive || alive->editor()->ready(); }, seconds);
  if (!alive) return nullptr;
  alive->editor()->focusBody();
  QWidget* proxy = alive->body()->focusProxy();
  return proxy ? proxy : alive->body();
}

// Whether the window's body, once its first content is in, reads back as `text` (the editor's
// last line break aside).
inline bool composerBodyIs(ComposerWindow* window, const QString& text, int seconds = 5) {
  if (!window || !window->controller()->initialized()) return false;
  QString body = composerBodyText(window, seconds);
  while (body.endsWith(u'\n')) body.chop(1);
  return body == text;
}

}  // namespace skylark::testing
