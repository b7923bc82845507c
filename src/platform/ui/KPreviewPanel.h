// Our own preview of a file, in a small window of its own: an image, the pages of a PDF, plain
// text up to 1 MB, or for anything else the file's icon with its name and size and "Open With…".
// The file is only read, off the main thread; nothing is ever run or opened from here: "Open
// With…" hands the path to the owner, who asks before opening anything that could run.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace skylark {

class KPreviewPanel : public QWidget {
  Q_OBJECT
 public:
  enum class Kind { None, Image, Pdf, Text, Other };
  static constexpr qint64 kTextLimit = 1024 * 1024;
  static constexpr int kPdfPages = 20;

  explicit KPreviewPanel(QWidget* parent = nullptr);
  ~KPreviewPanel() override;

  // Shows the file (the panel's title is its name); the picture or text follows when read.
  void showFile(const QString& path);
  QString path() const { return path_; }
  Kind kind() const { return kind_; }
  bool loaded() const { return loaded_; }
  int pagesShown() const { return pages_; }
  // "Open With…": the owner decides (and asks first for a file that could run).
  void setOpenHandler(std::function<void(const QString& path)> open) { open_ = std::move(open); }
  static Kind kindOf(const QString& path);

 signals:
  void contentShown();

 private:
  void showOther();
  void finish();

  QString path_;
  Kind kind_ = Kind::None;
  bool loaded_ = false;
  int pages_ = 0;
  quint64 generation_ = 0;
  std::function<void(const QString&)> open_;
  QStackedWidget* stack_ = nullptr;
  QScrollArea* pictureScroll_ = nullptr;
  QWidget* pictures_ = nullptr;
  QVBoxLayout* picturesLayout_ = nullptr;
  QPlainTextEdit* text_ = nullptr;
  QWidget* other_ = nullptr;
  QLabel* otherIcon_ = nullptr;
  QLabel* otherName_ = nullptr;
  QLabel* otherSize_ = nullptr;
  QPushButton* openWith_ = nullptr;
};

}  // namespace skylark
