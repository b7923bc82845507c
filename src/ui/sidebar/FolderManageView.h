// The panel that creates and renames folders: a heading, the name field, the folder's colour
// (for the colour theme that gives each folder its own), an error line, Cancel (Escape) and Done
// (Return). Window-modal over the main window, centred on it. While the account works the
// controls are off and the panel cannot be closed; the answer reaches it only if it is still
// there.
#pragma once

#include <QColor>
#include <QDialog>

#include <memory>

#include "ui/sidebar/FolderPanelModel.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace skylark {

class FolderManageView : public QDialog {
 public:
  static constexpr int kWidth = 420, kHeight = 130;

  FolderManageView(FolderPanelInput input, std::shared_ptr<FolderPanelAccount> account, QWidget* parent = nullptr);

  FolderPanelModel& model() { return model_; }
  QLabel* heading() const { return heading_; }
  QLineEdit* field() const { return field_; }
  QLabel* errorLine() const { return error_; }
  QPushButton* doneButton() const { return done_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* colorWell() const { return well_; }
  QColor color() const { return color_; }
  void setColor(const QColor& color);

  // Done's action (the button, Return).
  void Done();
  // Escape and the window's close button: refused while the account works.
  void reject() override;

 private:
  void showState();

  FolderPanelModel model_;
  QLabel* heading_ = nullptr;
  QLineEdit* field_ = nullptr;
  QLabel* error_ = nullptr;
  QPushButton* well_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* done_ = nullptr;
  QColor color_;
};

}  // namespace skylark
