// The quick-filter bar: six small buttons over the list column that narrow the list to unread,
// starred, with attachments, conversations, one flag colour, or the selected message's sender.
// It writes the list's filters, has the list reload, and shows the list's filter state again on
// every selection change. Without a message list its buttons are off and say why.
#pragma once

#include "platform/ui/KAnimator.h"
#include "ui/main/FlippedView.h"

#include <QList>

#include <memory>

namespace skylark {

class BarPorts;
class DropButton;
class KButton;
class KMenuItem;
class SwitchButton;

class FolderMessageFilter : public FlippedView, public KAnimatable {
 public:
  static constexpr double kWidth = 140;

  FolderMessageFilter(const QRectF& frame, std::shared_ptr<BarPorts> ports);
  ~FolderMessageFilter() override;

  // The six buttons in order: Unread, Starred, Attachment, Conversations, flag colour, sender scope.
  const QList<KButton*>& btns() const { return btns_; }
  SwitchButton* unreadButton() const { return unread_; }
  DropButton* flagButton() const { return flag_; }
  SwitchButton* addrButton() const { return addr_; }

  // A toggle flipped: its filter set by tag, then the list reloaded.
  void ClickAll(KButton* sender);
  // The flag menu under the flag-colour button; a choice sets the colour filter.
  void ShowFlags();
  void Flag(const KMenuItem& item);
  // The list's filter state shown on the buttons ("selectedMessage").
  void SelectedMessage();
  // Dimmed to 0.4 while the main window is not key.
  void setWindowKey(bool key);

  // The slide and fade of the window bar move it exactly.
  QRectF animatableFrame() const override { return frame(); }
  void setAnimatableFrame(const QRectF& f) override { setFrame(f); }
  double animatableAlpha() const override { return alphaValue(); }
  void setAnimatableAlpha(double alpha) override { setAlphaValue(alpha); }

 private:
  std::shared_ptr<BarPorts> ports_;
  QList<KButton*> btns_;
  SwitchButton* unread_ = nullptr;
  SwitchButton* flagged_ = nullptr;
  SwitchButton* attach_ = nullptr;
  SwitchButton* thread_ = nullptr;
  DropButton* flag_ = nullptr;
  SwitchButton* addr_ = nullptr;
};

}  // namespace skylark
