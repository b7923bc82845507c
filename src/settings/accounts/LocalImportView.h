// The sheet over the account window that shows an import of old mail into a local account: the
// title, a bar of how much of the files has been read, the import's own line ("120 messages
// added, 3 already there") and Cancel (Escape). It is the import's progress port: the import's
// workers keep atomic counters and hand the sheet their state at most 30 times a second, so
// 100,000 files cost the main thread a few hundred draws, never a block per file. Cancel closes
// the sheet at once; the import stops before its next batch and keeps what it stored, each
// message whole.
#pragma once

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include "backends/pop_local/ImportProgress.h"
#include "ui/main/ManageView.h"

namespace skylark {

class KButton;
class KProgressBar;
class KTextField;
class Panel;

class LocalImportView : public ManageView {
 public:
  static constexpr double kWidth = 600, kHeight = 180;

  explicit LocalImportView(const QRectF& frame = QRectF(0, 0, kWidth, kHeight));
  ~LocalImportView() override;
  void BasicLayout() override;

  // The port the import draws through while this sheet is up; after the sheet has gone the
  // import's steps reach nothing.
  std::shared_ptr<ImportProgressPort> port();

  // Whether the user closed the sheet.
  bool canceled() const { return canceled_; }
  // Sets the cancel flag, stops the import and closes the sheet; a second call does nothing more.
  void hide();
  void Cancel() { hide(); }

  // What the sheet shows (main thread).
  KProgressBar* progressDown = nullptr;
  KTextField* countField = nullptr;
  KButton* btnCancel = nullptr;
  // How many times the import's state was drawn, and its last word.
  int draws() const { return draws_; }
  QString endText() const { return endText_; }

  // The sheet in a titled panel over `parent` (the account window), modal for it.
  static LocalImportView* Show(QWidget* parent);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  class Port;
  class View;
  void progressed(qint64 done, qint64 total, const QString& text);
  void ended(const QString& text);

  bool canceled_ = false;
  bool closed_ = false;
  int draws_ = 0;
  QString endText_;
  std::function<void()> stop_;
};

}  // namespace skylark
