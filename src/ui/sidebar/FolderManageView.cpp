/*
 * Lays out the fixed-size dialog and joins its widgets to the panel model, which makes the
 * decisions. Done hands the field's text and the colour to the model; the model calls back into
 * showState, which switches the controls, shows the error and closes the dialog on success.
 */
#include "ui/sidebar/FolderManageView.h"

#include <QColorDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace skylark {

FolderManageView::FolderManageView(FolderPanelInput input, std::shared_ptr<FolderPanelAccount> account, QWidget* parent)
    : QDialog(parent), model_(std::move(input), std::move(account)) {
  setWindowTitle(tr("Edit Folder"));
  setWindowModality(Qt::WindowModal);
  setFixedSize(kWidth, kHeight);
  const FolderPanelInput& in = model_.input();
  // Names come from servers: shown as plain text, never as markup.
  heading_ = new QLabel(model_.heading(), this);
  heading_->setTextFormat(Qt::PlainText);
  heading_->setGeometry(50, 10, 350, 23);
  field_ = new QLineEdit(model_.initialText(), this);
  field_->setPlaceholderText(tr("Untitled"));
  field_->setGeometry(50, 40, 350, 23);
  well_ = new QPushButton(this);
  well_->setGeometry(20, 40, 23, 23);
  well_->setVisible(in.colorWell);
  // setColor styles `well_`, so the button has to exist by now. It runs even when the well is
  // hidden, so that color_ holds a valid colour to pass on.
  setColor(in.color.isValid() ? in.color : QColor(Qt::gray));
  error_ = new QLabel(this);
  error_->setTextFormat(Qt::PlainText);
  error_->setGeometry(50, 70, 350, 20);
  error_->setStyleSheet(QStringLiteral("color: #c0392b"));
  cancel_ = new QPushButton(tr("Cancel"), this);
  cancel_->setGeometry(kWidth - 170, kHeight - 40, 70, 30);
  // QDialog makes its push buttons auto-default, so a focused Cancel would otherwise take Return
  // away from Done.
  cancel_->setAutoDefault(false);
  done_ = new QPushButton(tr("Done"), this);
  done_->setGeometry(kWidth - 90, kHeight - 40, 70, 30);
  done_->setDefault(true);
  // Connected after the field got its first text, so Done starts enabled even over an empty field;
  // the model answers that press with an error.
  connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) { done_->setEnabled(FolderPanelModel::offersDone(text)); });
  connect(done_, &QPushButton::clicked, this, [this] { Done(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
  connect(well_, &QPushButton::clicked, this, [this] {
    const QColor chosen = QColorDialog::getColor(color_, this, tr("Folder Colour"));
    if (chosen.isValid()) setColor(chosen);
  });
  model_.setChanged([this] { showState(); });
  // For a 1000 by 700 parent at (100, 100) the centre is (599, 449), and the panel goes to (389,
  // 384).
  if (parent) move(parent->geometry().center() - QPoint(kWidth / 2, kHeight / 2));
}

void FolderManageView::setColor(const QColor& color) {
  color_ = color;
  well_->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid #888; border-radius: 3px").arg(color.name()));
}

void FolderManageView::Done() { model_.done(field_->text(), color_); }

void FolderManageView::reject() {
  if (model_.state() == FolderPanelModel::State::busy) return;
  QDialog::reject();
}

void FolderManageView::showState() {
  const bool busy = model_.state() == FolderPanelModel::State::busy;
  field_->setEnabled(!busy);
  cancel_->setEnabled(!busy);
  // After a failed request Done comes back only if the field still holds a name.
  done_->setEnabled(!busy && FolderPanelModel::offersDone(field_->text()));
  error_->setText(model_.error());
  if (model_.state() == FolderPanelModel::State::done) accept();
}

}  // namespace skylark
