// The new-messages banner over a conversation: "New Message From" and the sender (or "New
// Messages"), Update inserts the waiting messages, the close button dismisses them. One per host;
// a banner takes only messages of its own controller's conversation (its thread and account),
// checked when one arrives and again on Update. Main thread.
#pragma once

#include <QList>

#include <memory>

#include "model/LightModel.h"
#include "platform/ui/KView.h"

namespace skylark {

class BlockBtn;
class BodyLayoutController;
class KScrollView;

class BodyAlertNewMsgView : public KView {
 public:
  static constexpr double kHeight = 30;

  BodyAlertNewMsgView(const QRectF& frame, std::weak_ptr<BodyLayoutController> controller);
  ~BodyAlertNewMsgView() override;

  // "alertNewMsgShow" to every banner: a message shows it, anything else hides it.
  static void alertNewMsgShow(const LightModelPtr& message);
  // "selectedMessage": every banner hides.
  static void SelectedMessage() { alertNewMsgShow(nullptr); }

  void alertNewMsg(const LightModelPtr& message);
  bool Show(const LightModelPtr& message);  // false: not of this conversation
  void Hide();
  void Update();
  void Cancel() { Hide(); }

  qint64 body() const { return body_; }
  void setBody(qint64 kind) { body_ = kind; }
  bool isShown() const { return show_; }
  const QList<LightModelPtr>& models() const { return models_; }
  QString text() const;
  void setScroll(KScrollView* scroll) { scroll_ = scroll; }
  void setController(std::weak_ptr<BodyLayoutController> controller) { controller_ = std::move(controller); }
  // The conversation order decides the edge the banner sits at.
  void setInverted(std::function<bool()> inverted) { inverted_ = std::move(inverted); }
  BlockBtn* updateBtn() const { return update_; }
  BlockBtn* cancelBtn() const { return cancel_; }

  void drawRect(KCanvas& canvas, const QRectF& dirty) override;

 private:
  bool belongs(const LightModelPtr& message) const;

  std::weak_ptr<BodyLayoutController> controller_;
  BlockBtn* update_ = nullptr;
  BlockBtn* cancel_ = nullptr;
  KScrollView* scroll_ = nullptr;
  std::function<bool()> inverted_;
  bool show_ = false;
  qint64 body_ = 1;
  QList<LightModelPtr> models_;
};

}  // namespace skylark
