// The Services pane's box for the user's own WebDAV or Nextcloud server: its https address, the
// user and the password, whether it is a Nextcloud server, Sign In, and Sign Out while a server is
// linked. The box keeps nothing itself: Sign In hands the fields to the link, which keeps them
// only once the server took the password, Sign Out has the link forget them and the password, and
// the box shows what it answered.
#pragma once

#include <QString>

#include <functional>

#include "ui/appearance/FlippedView.h"

namespace skylark {

class KButton;
class KCheckBox;
class KLabel;
class KTextField;
class KSecureTextField;

class WebDavBox final : public FlippedView {
 public:
  struct Fields {
    QString server, user, password;
    bool nextcloud = false;
  };
  struct Ports {
    // What is linked now (empty server: nothing).
    std::function<Fields()> current;
    // Signs in; `done` (main thread) with an empty text when it worked, else why.
    std::function<void(const Fields&, std::function<void(const QString& why)> done)> signIn;
    // Forgets the linked server and its password; `done` as for signIn.
    std::function<void(std::function<void(const QString& why)> done)> signOut;
  };
  WebDavBox(const QRectF& frame, Ports ports);

  QString status() const;
  KTextField* serverField() const { return server_; }
  KTextField* userField() const { return user_; }
  KSecureTextField* passwordField() const { return password_; }
  KCheckBox* nextcloudBox() const { return nextcloud_; }
  KButton* signInButton() const { return signIn_; }
  // Shown only while a server is linked.
  KButton* signOutButton() const { return signOut_; }
  void clickSignIn();
  void clickSignOut();

 private:
  void showLinked();
  void showSignedIn(bool linked);

  Ports ports_;
  KTextField* server_ = nullptr;
  KTextField* user_ = nullptr;
  KSecureTextField* password_ = nullptr;
  KCheckBox* nextcloud_ = nullptr;
  KButton* signIn_ = nullptr;
  KButton* signOut_ = nullptr;
  KLabel* status_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace skylark
