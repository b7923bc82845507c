// How far an Export as .eml is, as the user sees it: the controller tells each step as n of N
// with a line of text, and the end or the error as text; the window side draws it in the drop's
// progress panel. Without a window the named null object writes the texts to the log.
#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace skylark {

// One export's progress on screen. Main thread.
class ExportProgressView {
 public:
  virtual ~ExportProgressView() = default;
  // `done` of `total` (a total of 0: how much is not known yet, as while the server is asked).
  virtual void progressed(qint64 done, qint64 total, const QString& text) = 0;
  // The last word: what became of the export, or its error. Nothing is told after it.
  virtual void ended(const QString& text, bool failed) = 0;
};

class ExportProgressPort {
 public:
  virtual ~ExportProgressPort() = default;
  // A view for one step of an export, under the title. `cancel` (main thread) stops the step;
  // unset where it cannot be stopped. The view goes when the export lets go of it.
  virtual std::unique_ptr<ExportProgressView> begin(const QString& title, std::function<void()> cancel) = 0;
};

// Where no window shows the progress (a controller without windows): the first text of each step
// and its end reach the console log, the steps in between do not.
class NoExportProgressWindow final : public ExportProgressPort {
 public:
  std::unique_ptr<ExportProgressView> begin(const QString& title, std::function<void()> cancel) override;
};

}  // namespace skylark
