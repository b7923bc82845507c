/*
 * Lays out a settings box from the top down, adding the heading and then labelled fields to a view
 * the caller supplies. Each add method builds its field at the current row, and place() then puts
 * label and field in the box and moves on.
 */
#include "settings/prefs/ServiceBoxRows.h"

#include "platform/ui/KFont.h"
#include "platform/ui/KLabel.h"
#include "platform/ui/KTextField.h"
#include "ui/appearance/FlippedView.h"

namespace skylark {

ServiceBoxRows::ServiceBoxRows(FlippedView* box, const QString& title, const QString& about)
    : box_(box), width_(std::max(0.0, box->frame().width() - 40)) {
  auto* name = new KLabel(QRectF(20, 20, width_, 22));
  name->setStringValue(title);
  name->setFont(KFont::boldSystem(13));
  box_->addSubview(name);
  auto* line = new KLabel(QRectF(20, 46, width_, 36));
  line->setStringValue(about);
  line->textCell().setWraps(true);
  box_->addSubview(line);
}

// A box 440 wide gives width_ 400, so the field runs from 115 for 305 points and ends 20 short of
// the right edge.
QRectF ServiceBoxRows::fieldFrame(double height) const { return QRectF(kFieldX, y_, std::max(0.0, width_ - 95), height); }

KTextField* ServiceBoxRows::addText(const QString& label, const QString& name) {
  auto* field = new KTextField(fieldFrame(), KTextField::kEditable);
  place(label, field, name);
  return field;
}

KSecureTextField* ServiceBoxRows::addPassword(const QString& label, const QString& name) {
  auto* field = new KSecureTextField(fieldFrame());
  place(label, field, name);
  return field;
}

void ServiceBoxRows::place(const QString& label, KTextField* field, const QString& name) {
  auto* l = new KTextField(QRectF(20, y_ + 2, 90, 20), KTextField::kLabel);
  l->setStringValue(label);
  box_->addSubview(l);
  field->setObjectName(name);
  box_->addSubview(field);
  // The field's frame was taken from y_ before this step, which moves only later rows.
  y_ += 30;
}

}  // namespace skylark
