// The small window shown while messages are written as files, for a drop target waiting for
// dragged messages or for Export as .eml: it comes only when the wait lasts (half a second on the
// scheduler's clock), says how far the writing is (n of N, with a line of text), offers Cancel
// only where the work can stop half way, and goes when the wait ends; an end told with a text
// stays on screen with that text and a Close button.
#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

#include "platform/ui/KScheduler.h"
#include "ui/list/view/MessageListTransfer.h"

class QProgressDialog;

namespace skylark {

class ExportProgressPanel final : public ExportWait {
 public:
  static constexpr std::chrono::milliseconds kShowAfter{500};

  // The drop's panel: its title and text, nothing to press.
  ExportProgressPanel();
  // A panel under the title; `cancel` (main thread) is run by its Cancel button, none when unset.
  ExportProgressPanel(QString title, std::function<void()> cancel);
  ~ExportProgressPanel() override;

  // The drop's progress, in its own words.
  void progressed(qint64 done, qint64 total) override;
  // `done` of `total` with the text; a total of 0 shows a busy bar. Ends the panel once done
  // reaches a total above 0.
  void progressed(qint64 done, qint64 total, const QString& text);
  // The last word: shown in place of the bar with a Close button when the panel is up (the panel
  // then lives until closed, past this object); nothing when it never came.
  void ended(const QString& text);

  static QString titleText();
  static QString progressText(qint64 done, qint64 total);
  // Null until shown, and again once ended.
  QProgressDialog* dialog() const { return dialog_.get(); }

 private:
  KScheduler::Duration started_;
  QString title_;
  std::function<void()> cancel_;
  std::unique_ptr<QProgressDialog> dialog_;
};

}  // namespace skylark
