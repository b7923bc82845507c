// The Services pane's box for the user's own file server: its ftps:// or sftp:// address with the
// folder, the user, the password (for SFTP with a key: the key's passphrase), the SFTP key file,
// and the https address the folder is published at, which each file's link is made from; one
// button, "Sign In", or "Sign Out" while a server is linked, which Return presses while signed
// out. The box keeps nothing itself. An SFTP server's host
// key that is not known yet is shown with its fingerprint; Sign In again with the same address
// trusts that key, and only that one.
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

class FtpBox final : public FlippedView {
 public:
  struct Fields {
    QString server, user, password, keyFile, links;
  };
  struct Answer {
    QString why;      // empty: signed in
    QString hostKey;  // an unknown host key's fingerprint, to accept with the next Sign In
  };
  struct Ports {
    std::function<Fields()> current;  // what is linked now (empty server: nothing)
    // Signs in (with the host key the user accepted, if any); `done` on the main thread.
    std::function<void(const Fields&, const QString& acceptKey, std::function<void(const Answer&)> done)> signIn;
    std::function<void(std::function<void(const QString& why)> done)> signOut;
  };
  FtpBox(const QRectF& frame, Ports ports);

  QString status() const;
  KTextField* serverField() const { return server_; }
  KTextField* userField() const { return user_; }
  KSecureTextField* passwordField() const { return password_; }
  KTextField* keyField() const { return key_; }
  KTextField* linksField() const { return links_; }
  KButton* button() const { return button_; }
  bool linked() const { return linked_; }
  void clickButton();

 private:
  void show(const Fields& now);
  void signIn();
  void signOut();
  void keyPressEvent(QKeyEvent* event) override;

  Ports ports_;
  KTextField* server_ = nullptr;
  KTextField* user_ = nullptr;
  KSecureTextField* password_ = nullptr;
  KTextField* key_ = nullptr;
  KTextField* links_ = nullptr;
  KButton* button_ = nullptr;
  bool linked_ = false;
  KLabel* status_ = nullptr;
  QString offeredKey_, offeredFor_;  // the host key shown, and the address it was shown for
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace skylark
