// One animated page change of the add-account window: its frame and the fades of the sheet's
// controls, driven by one progress value on the kit's animator so they move in step. The
// controls' alphas are taken before and after the sheet's change, then interpolated. While it
// runs, the page is shown by a picture of it: each of its controls taken once at the start and
// drawn at its place for the window's height and at its alpha, so a frame lays out nothing and
// paints no control; the controls themselves take their places once, at the end.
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
  // `controls`, subviews of `page`), animates `window` (whose content `page` is) from its
  // geometry to `target`, and calls `completion` once at the end (also when the window goes
  // first).
  static void run(QWidget* window, KView* page, const QRectF& target, const std::vector<KView*>& controls,
                  const std::function<void()>& sheetChanges, std::function<void()> completion);

  double progress() const { return progress_; }
  void setProgress(double p);

 private:
  struct Fade {
    QPointer<KView> view;
    double from = 0, to = 0;
  };
  void begin();
  void end();
  QPointer<QWidget> window_;
  QPointer<KView> page_;
  QPointer<QWidget> stand_;  // the page's picture, over the page while it runs
  QSizeF pageSize_;          // the page's size when its controls were last placed
  QRectF from_, to_;
  std::vector<Fade> fades_;
  double progress_ = 0;
};

}  // namespace skylark
