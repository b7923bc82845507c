// The Services pane's box for the user's CardDAV server, whose address books are kept in step with
// the contacts: its https address, the user and the password, and Sign In (Sign Out once linked).
// The box keeps nothing itself: Sign In hands the fields to the link, which keeps them only once
// the server took the password and named an address book, and the box shows what it answered.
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

class CardDavBox final : public FlippedView {
 public:
  struct Fields {
    QString server, user, password;
  };
  struct Ports {
    // What is linked now (empty server: nothing).
    std::function<Fields()> current;
    // Signs in; `done` (main thread) with an empty text when it worked, else why.
    std::function<void(const Fields&, std::function<void(const QString& why)> done)> signIn;
    std::function<void(std::function<void(const QString& why)> done)> signOut;
  };
  CardDavBox(const QRectF& frame, Ports ports);

  QString status() const;
  bool linked() const { return linked_; }
  KTextField* serverField() const { return server_; }
  KTextField* userField() const { return user_; }
  KSecureTextField* passwordField() const { return password_; }
  KButton* button() const { return button_; }
  void clickButton();

 private:
  void show(const Fields& now);

  Ports ports_;
  KTextField* server_ = nullptr;
  KTextField* user_ = nullptr;
  KSecureTextField* password_ = nullptr;
  KButton* button_ = nullptr;
  KLabel* status_ = nullptr;
  bool linked_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace skylark
