// The image button of the whole interface: a hover fade, a count badge against its right edge, an
// error cross, a large mode, a delayed tooltip in a bubble beside it, and a menu popped under it.
#pragma once

#include <QColor>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>

#include "ui/appearance/FadeButton.h"

namespace skylark {

class KAttachedWindow;
class KLabel;
class KMenu;
class PreferenceModel;

// What a button representing an account shows in its tooltip.
class TooltipAccount {
 public:
  virtual ~TooltipAccount() = default;
  virtual QString accountUserNamePlusCounts() const = 0;
};

class DropButton : public FadeButton {
 public:
  static constexpr double kTooltipDelay = 0.4;     // seconds of rest over the button
  static constexpr double kTooltipDistance = 32;   // from the button's centre
  static constexpr double kMinimumBadgeWidth = 16;

  // A plain badge button.
  explicit DropButton(const QRectF& frame, QWidget* parent = nullptr);
  // A borderless image button, the image scaled proportionally up or down.
  DropButton(const QRectF& frame, const KImage& image, QWidget* parent = nullptr);
  ~DropButton() override;

  // Any thread: the value is stored at once and the redraw handed to the main thread.
  // A new badge text is taken only when it differs from the present one ignoring letter case;
  // the empty string removes the badge.
  void AssignIndicator(const QString& text);
  void AssignError(bool inError);
  void AssignBaloonColor(const QColor& color);
  void AssignIsGrosso(bool grosso);
  QString indicator() const;
  bool inError() const;
  bool grosso() const;
  QColor baloonColor() const;

  // Enables the tooltip with its text.
  void AssignSuperToolTip(const QString& text);
  // Disabling also removes and drops the tooltip window.
  void EnableSuperToolTip(bool enabled);
  bool tooltipEnabled() const { return tooltipEnabled_; }
  bool tooltipShowing() const { return showTooltip_; }
  KAttachedWindow* tooltipWindow() const { return tooltipWindow_.get(); }
  KLabel* tooltipTextField() const { return tooltipLabel_; }
  // The tooltip text as it would be shown now: the account's user name and counts when the
  // button represents one, else the assigned text.
  QString tooltipText() const;
  // A new tooltip window for the button (the label inside, attached right of its centre).
  std::unique_ptr<KAttachedWindow> attachedTooltip();

  // The account the button represents (its represented object), or null.
  std::shared_ptr<TooltipAccount> account() const;

  // Pops the menu up just under the button (its left edge, five points below it).
  void Show(KMenu* menu);

  // Whether the pointer lies inside (0, 0, width, height) in the button's coordinates.
  bool isInAnimationZone() const;

  // The badge preferences come from the application's preference store unless a store is given.
  void setPrefs(std::shared_ptr<const PreferenceModel> prefs) { prefs_ = std::move(prefs); }

  void drawRect(KCanvas& canvas, const QRectF& dirty) override;
  // The badge and the error cross, over what the button drew.
  void drawDecorations(KCanvas& canvas) const;
  static void drawBadge(KCanvas& canvas, double width, const QString& text, bool inboxCount);
  static void drawErrorCross(KCanvas& canvas, bool grosso);

 protected:
  void didEnter() override;
  void didExit() override;

 private:
  void setUp();
  void redrawOnMain();
  void showTooltipNow();
  bool badgePreference(bool inboxCount) const;

  mutable std::mutex mutex_;  // the badge state, written from any thread
  QString indicator_;
  QColor baloonColor_;
  bool inError_ = false;
  bool grosso_ = false;

  bool tooltipEnabled_ = false;
  bool showTooltip_ = false;
  QString tooltipString_;
  std::unique_ptr<KAttachedWindow> tooltipWindow_;
  KLabel* tooltipLabel_ = nullptr;  // owned by the tooltip window
  std::shared_ptr<const PreferenceModel> prefs_;
};

}  // namespace skylark
