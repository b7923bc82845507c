// The Services pane's box of a service linked through a sign-in in the user's browser (Dropbox, Google Drive, Box):
// one sentence on what it is for, one button, "Link", or "Unlink" while linked, and a line with
// the account linked or what went wrong. The box never sees a password: the browser does.
#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "ui/appearance/FlippedView.h"

namespace skylark {

class KButton;
class KLabel;

class BrowserLinkBox final : public FlippedView {
 public:
  struct Texts {
    QString service;      // "Dropbox"
    QString description;  // the sentence under the name
  };
  struct Ports {
    std::function<QString()> current;  // the linked account's name (empty: none)
    // Answers the account's name, or why it failed (with an empty name).
    std::function<void(std::function<void(const QString& account, const QString& why)> done)> link;
    std::function<void(std::function<void(const QString& why)> done)> unlink;
  };
  BrowserLinkBox(const QRectF& frame, Texts texts, Ports ports);

  QString status() const;
  const QString& service() const { return texts_.service; }
  KButton* button() const { return button_; }
  bool linked() const { return linked_; }
  void clickButton();

 private:
  void show(const QString& account);

  Texts texts_;
  Ports ports_;
  KButton* button_ = nullptr;
  KLabel* status_ = nullptr;
  bool linked_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace skylark
