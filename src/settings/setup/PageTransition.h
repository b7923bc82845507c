// One animated page change of the add-account window: its frame and the fades of the sheet's
// controls, driven by one progress value on the kit's animator so they move in step. The
// controls' alphas are taken before and after the sheet's change, then interpolated. A control
// that holds widgets of its own fades as a picture of itself taken at the start (a faded widget
// tree is composed anew at every frame), and comes back when the change ends.
#pragma once

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRectF>

#include <functional>
#include <vector>

namespace skylark {

class KView;

class PageTransition : public QObject {
  Q_OBJECT
  Q_PROPERTY(double progress READ progress WRITE setProgress)
 public:
  static constexpr double kSeconds = 0.4;

  // Runs `sheetChanges` at once (visibility changes stand; alpha changes become fades over
  // `controls`), animates `window` from its geometry to `target`, and calls `completion` once at
  // the end (also when the window goes first).
  static void run(QWidget* window, const QRectF& target, const std::vector<KView*>& controls,
                  const std::function<void()>& sheetChanges, std::function<void()> completion);

  double progress() const { return progress_; }
  void setProgress(double p);

 private:
  struct Fade {
    QPointer<KView> view;
    double from = 0, to = 0;
    QPointer<QWidget> stand;  // the picture shown in its place while it fades
  };
  void begin();
  void end();
  QPointer<QWidget> window_;
  QRectF from_, to_;
  std::vector<Fade> fades_;
  double progress_ = 0;
};

}  // namespace skylark
