// The small sheet naming a signature: "Add a signature" for an identity, "Edit" to rename one.
#pragma once

#include <functional>
#include <memory>

#include "accounts/SignatureList.h"
#include "ui/main/ManageView.h"

class QWidget;

namespace skylark {

class KButton;
class KTextField;
class Panel;

class SignatureInsertView : public ManageView {
 public:
  static constexpr double kWidth = 400, kHeight = 130;
  // The trimmed name at Done (the model gives an empty one its default name).
  using Named = std::function<void(const QString& name)>;

  SignatureInsertView(const QRectF& frame, SignaturePtr signature, Named named);
  void BasicLayout() override;
  void Done();
  void Cancel();
  static Panel* Show(SignaturePtr signature, Named named, QWidget* parent);

  KTextField* title = nullptr;
  KTextField* signField = nullptr;
  KButton *cancelBtn = nullptr, *doneBtn = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  SignaturePtr signatureModel_;
  Named named_;
};

}  // namespace skylark
