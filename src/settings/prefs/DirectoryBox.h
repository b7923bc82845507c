// The directory server's box in the Services pane: a description, the server, user and password
// fields and one Sign In / Sign Out button (Return presses it). The fields fill from the stored
// settings, read off the main thread; the button stays disabled while an answer is due. Signing in
// checks the typed values with the server before anything is stored, so a typo never unlinks a
// working directory: a refusal is shown in the error alert and what was stored stays.
#pragma once

#include <QPointer>
#include <QRectF>
#include <QString>

#include <functional>

#include "platform/foundation/Error.h"
#include "ui/appearance/FlippedView.h"

namespace skylark {

class KButton;
class KSecureTextField;
class KTextField;

struct DirectoryBoxPorts {
  struct Values {
    QString server, user, password;
  };
  // The stored values and whether they link a directory; answered on the main thread.
  std::function<void(std::function<void(Values stored, bool linked)> answer)> stored;
  // Binds with the typed values and stores them only after the bind succeeded; the answer comes
  // on the main thread (an error: nothing stored changed).
  std::function<void(Values typed, std::function<void(Error)> answer)> signIn;
  // Deletes the stored values; the answer comes on the main thread.
  std::function<void(std::function<void(Error)> answer)> signOut;
  // The program's error alert.
  std::function<void(const QString& text)> showError;
  std::function<void(const QString& event)> usage;

  bool available() const { return stored && signIn && signOut; }
};

class DirectoryBox : public FlippedView {
 public:
  DirectoryBox(const QRectF& frame, DirectoryBoxPorts ports);

  KTextField* serverField() const { return server_; }
  KTextField* userField() const { return user_; }
  KSecureTextField* passwordField() const { return password_; }
  KButton* button() const { return button_; }
  bool signedIn() const { return signedIn_; }
  // What the button does (its action; Return in the box presses it too).
  void press();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void showState(bool signedIn);

  DirectoryBoxPorts ports_;
  KTextField* server_ = nullptr;
  KTextField* user_ = nullptr;
  KSecureTextField* password_ = nullptr;
  KButton* button_ = nullptr;
  bool signedIn_ = false;
};

}  // namespace skylark
