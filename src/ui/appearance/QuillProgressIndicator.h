// The interface's activity indicator: one image that turns while work is under way, by the
// same step every 0.6 s, continuing from where the last turn ended. Start and stop from any
// thread: start returns at once, stop returns when the spin has stopped.
#pragma once

#include <memory>

#include "platform/foundation/Clock.h"
#include "platform/ui/KImage.h"
#include "platform/ui/KView.h"

namespace skylark {

class DispatchTimer;

class QuillProgressIndicator : public KView {
 public:
  // One repetition turns by the rotation of −10255.9443359375 radians, which is −102.33° once
  // whole turns are taken out.
  static constexpr double kRadiansPerTurn = -10255.9443359375;
  static constexpr double kTurnSeconds = 0.6;
  static double degreesPerTurn();

  // With the named image "refresh".
  explicit QuillProgressIndicator(const QRectF& frame, QWidget* parent = nullptr);
  QuillProgressIndicator(const QRectF& frame, const KImage& image, QWidget* parent = nullptr);
  ~QuillProgressIndicator() override;  // stops (and hides) first

  // Shows the indicator and starts the spin; nothing while it runs.
  void start();
  // Stops the spin, hiding the indicator when asked; nothing while stopped.
  void stop(bool hide);
  void stop() { stop(true); }

  bool isRunning() const { return running_; }
  // How many spins are on (0 or 1: a second start adds none).
  int animationCount() const { return timer_ ? 1 : 0; }
  // The image's rotation now, in degrees (negative: clockwise on screen), 0 while stopped.
  double rotation() const;
  const KImage& img() const { return img_; }

  void drawRect(KCanvas& canvas, const QRectF& dirty) override;

 private:
  void startOnMain();
  void stopOnMain(bool hide);

  KImage img_;
  bool running_ = false;
  Clock::Duration started_{};
  std::shared_ptr<DispatchTimer> timer_;
};

}  // namespace skylark
