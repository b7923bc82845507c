// The sheet that downloads a forwarded message's missing files: their names, a moving bar and
// Cancel while they come; the files that did not come, named, with "Forward without them" and
// "Cancel" when some are still missing. It closes once the composer opens or the user cancels.
#pragma once

#include <QDialog>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

namespace skylark {

class ForwardDownload;

class ForwardSheet final : public QDialog {
  Q_OBJECT
 public:
  ForwardSheet(std::shared_ptr<ForwardDownload> download, QWidget* parent);
  ~ForwardSheet() override;

  const std::shared_ptr<ForwardDownload>& download() const { return download_; }
  QLabel* status() const { return status_; }
  QLabel* files() const { return files_; }
  QProgressBar* bar() const { return bar_; }
  QPushButton* forwardWithoutButton() const { return without_; }
  QPushButton* cancelButton() const { return cancel_; }

 private:
  void follow();

  std::shared_ptr<ForwardDownload> download_;
  QLabel* status_ = nullptr;
  QLabel* files_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QPushButton* without_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

// Opens the sheet window-modal over `parent` (deleted when it closes) and starts the download.
ForwardSheet* openForwardSheet(const std::shared_ptr<ForwardDownload>& download, QWidget* parent);

}  // namespace skylark
