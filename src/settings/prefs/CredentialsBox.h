// The Services pane's box of a service signed in to with a user name and a password (CloudApp):
// one sentence on what it is for, the two fields, one button, "Sign In", or "Sign Out" while
// signed in, which Return presses while signed out, and a line with what the service answered.
// The box keeps nothing itself: the link keeps the password once the service took it.
#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "ui/appearance/FlippedView.h"

namespace skylark {

class KButton;
class KLabel;
class KTextField;
class KSecureTextField;

class CredentialsBox final : public FlippedView {
 public:
  struct Texts {
    QString service;      // "CloudApp"
    QString description;  // the sentence under the name
    QString signOutEvent; // the usage event of a sign-out ("CloudApp_Button")
  };
  struct Ports {
    std::function<QString()> current;  // the signed-in user (empty: none)
    std::function<void(const QString& user, const QString& password, std::function<void(const QString& why)> done)> signIn;
    std::function<void(std::function<void(const QString& why)> done)> signOut;
  };
  CredentialsBox(const QRectF& frame, Texts texts, Ports ports);

  QString status() const;
  KTextField* emailField() const { return email_; }
  KSecureTextField* pswdField() const { return pswd_; }
  KButton* button() const { return button_; }
  bool linked() const { return linked_; }
  void clickButton();

 private:
  void show(const QString& user);
  void keyPressEvent(QKeyEvent* event) override;

  Texts texts_;
  Ports ports_;
  KTextField* email_ = nullptr;
  KSecureTextField* pswd_ = nullptr;
  KButton* button_ = nullptr;
  KLabel* status_ = nullptr;
  bool linked_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace skylark
