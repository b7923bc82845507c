// The kit's push button: a cell of state (title, image, alternate image, on/off/mixed, pressed,
// enabled) drawn by a replaceable cell drawer, with the button types the interface uses and an
// action sent to a target or up the responder chain.
#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <any>
#include <functional>
#include <memory>

#include "platform/ui/KAnimator.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KImage.h"
#include "platform/ui/KResponder.h"
#include "platform/ui/KView.h"

namespace skylark {

// The values the interface's layout code stores.
enum class KButtonType {
  momentaryLight = 0,
  pushOnPushOff = 1,  // a click flips the state; "on" draws pressed
  toggle = 2,         // a click flips the state; "on" shows the alternate image
  momentaryChange = 5,  // pressing shows the alternate image; the state stays
  momentaryPushIn = 7,
};

enum class KImageScaling {
  proportionallyDown = 0,
  axesIndependently = 1,
  none = 2,
  proportionallyUpOrDown = 3,
};

enum KCellState : int { kMixedState = -1, kOffState = 0, kOnState = 1 };

// What a button's drawing reads: its state, texts and images. A drawing template may also change
// it (the image template gives an image-only button its image as alternate).
class KButtonCell {
 public:
  const QString& title() const { return title_; }
  void setTitle(const QString& t) { title_ = t; }
  const KFont& font() const { return font_; }
  void setFont(const KFont& f) { font_ = f; }
  int state() const { return state_; }
  void setState(int s) { state_ = s < 0 ? kMixedState : (s > 0 ? kOnState : kOffState); }
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool h) { highlighted_ = h; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e) { enabled_ = e; }
  bool isBordered() const { return bordered_; }
  void setBordered(bool b) { bordered_ = b; }
  KButtonType buttonType() const { return type_; }
  void setButtonType(KButtonType t) { type_ = t; }
  KImageScaling imageScaling() const { return scaling_; }
  void setImageScaling(KImageScaling s) { scaling_ = s; }
  const KImage& image() const { return image_; }
  void setImage(const KImage& i) { image_ = i; }
  const KImage& alternateImage() const { return alternate_; }
  void setAlternateImage(const KImage& i) { alternate_ = i; }
  qint64 tag() const { return tag_; }
  void setTag(qint64 t) { tag_ = t; }
  const std::any& representedObject() const { return represented_; }
  void setRepresentedObject(std::any o) { represented_ = std::move(o); }

  // The image the platform's own drawing shows now: the alternate one while pressed (momentary
  // change) or while on (toggle), when there is one.
  const KImage& imageToShow() const;
  // Where an image of the cell's scaling lands in a frame: centred, scaled to fit when the
  // scaling says so.
  QRectF imageRect(const QRectF& frame, const KImage& image) const;

 private:
  QString title_;
  KFont font_;
  KImage image_, alternate_;
  std::any represented_;
  qint64 tag_ = 0;
  int state_ = kOffState;
  KButtonType type_ = KButtonType::momentaryPushIn;
  KImageScaling scaling_ = KImageScaling::proportionallyDown;
  bool highlighted_ = false;
  bool enabled_ = true;
  bool bordered_ = true;
};

class KButton : public KView, public KAnimatable {
 public:
  // Draws the whole button in place of the platform's drawing: the frame, the cell, and whether
  // the pointer is over the button.
  using CellDrawer = std::function<void(KCanvas& canvas, const QRectF& frame, KButtonCell& cell, bool hover)>;
  using ActionBlock = std::function<void(KButton* sender)>;

  explicit KButton(const QRectF& frame = QRectF(), QWidget* parent = nullptr);
  ~KButton() override;

  KButtonCell& cell() { return cell_; }
  const KButtonCell& cell() const { return cell_; }

  QString title() const { return cell_.title(); }
  void setTitle(const QString& title);
  KImage image() const { return cell_.image(); }
  void setImage(const KImage& image);
  KImage alternateImage() const { return cell_.alternateImage(); }
  void setAlternateImage(const KImage& image);
  int state() const { return cell_.state(); }
  virtual void setState(int state);
  bool isHighlighted() const { return cell_.isHighlighted(); }
  void setHighlighted(bool highlighted);
  void setButtonType(KButtonType type) { cell_.setButtonType(type); }
  KButtonType buttonType() const { return cell_.buttonType(); }
  void setBordered(bool bordered);
  bool isBordered() const { return cell_.isBordered(); }
  void setImageScaling(KImageScaling scaling);
  qint64 tag() const { return cell_.tag(); }
  void setTag(qint64 tag) { cell_.setTag(tag); }
  // The enabled state is the widget's own (setEnabled); the cell follows it.

  // The action goes to the target (a QObject or an action target) or, with none, up the
  // responder chain; a block, when set, is run instead.
  void setTarget(QObject* target);
  void setTarget(std::shared_ptr<KActionTarget> target);
  QObject* targetObject() const { return target_.object(); }
  bool hasTarget() const { return target_.isSet(); }
  void setAction(const QByteArray& selector) { action_ = selector; }
  QByteArray action() const { return action_; }
  void setActionBlock(ActionBlock block) { block_ = std::move(block); }
  // Sends a selector as this button's action would go; answers whether someone took it.
  bool sendAction(const QByteArray& selector);
  // The button's own action (the block, else the selector).
  bool sendAction();

  // A click from code or a key equivalent: the state flips for the on/off types, then the action.
  virtual void performClick();

  // Whether the pointer is over the button, as the drawing sees it; plain buttons do not track.
  virtual bool hover() const { return false; }

  void setCellDrawer(CellDrawer drawer);
  const CellDrawer& cellDrawer() const { return drawer_; }

  void setAcceptsFirstResponder(bool accepts);
  bool acceptsFirstResponder() const;

  void drawRect(KCanvas& canvas, const QRectF& dirty) override;
  // The platform's own look, used when no cell drawer is set.
  virtual void drawCell(KCanvas& canvas, const QRectF& frame);

  // KAnimatable: the animator fades the button through its own alpha.
  QRectF animatableFrame() const override { return frame(); }
  void setAnimatableFrame(const QRectF& f) override { setFrame(f); }
  double animatableAlpha() const override { return alphaValue(); }
  void setAnimatableAlpha(double alpha) override { setAlphaValue(alpha); }

 protected:
  // The end of a click made with the mouse, released inside: the state flips for the on/off types,
  // then the action is sent.
  virtual void clicked();
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void flipStateForType();

  KButtonCell cell_;
  CellDrawer drawer_;
  KTargetRef target_;
  QByteArray action_;
  ActionBlock block_;
  bool tracking_ = false;
};

}  // namespace skylark
