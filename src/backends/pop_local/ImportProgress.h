// How far an import of old mail is, as the user sees it: the import tells n of N with a line of
// text, at most 30 times a second, then its summary or its error. The sheet of the account's
// settings draws it; without a window the named null object writes the texts to the log.
#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace skylark {

// One import's progress on screen. Main thread.
class ImportProgressView {
 public:
  virtual ~ImportProgressView() = default;
  // `done` of `total` (bytes of the files read; a total of 0: not known yet).
  virtual void progressed(qint64 done, qint64 total, const QString& text) = 0;
  // The last word: the summary, or the error. Nothing is told after it.
  virtual void ended(const QString& text, bool failed) = 0;
};

class ImportProgressPort {
 public:
  virtual ~ImportProgressPort() = default;
  // A view for one import under the title; `cancel` (main thread) stops it between two batches.
  virtual std::unique_ptr<ImportProgressView> begin(const QString& title, std::function<void()> cancel) = 0;
};

// Where no sheet shows the progress: the start and the end reach the log, the steps do not.
class NoImportProgressWindow final : public ImportProgressPort {
 public:
  std::unique_ptr<ImportProgressView> begin(const QString& title, std::function<void()> cancel) override;
};

}  // namespace skylark
