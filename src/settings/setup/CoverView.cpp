// Cover layout and background.
#include "settings/setup/CoverView.h"

#include "core/Localized.h"
#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KImageRegistry.h"
#include "platform/ui/KImageView.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KTextField.h"
#include "settings/setup/SetupImages.h"
#include "ui/appearance/QuillProgressIndicator.h"

namespace skylark {

CoverView::CoverView(const QRectF& frame) : FlippedView(frame) {
  SetupImages::registerImages();
  const double w = frame.width(), h = frame.height();
  db = new KImageView(QRectF(w / 2 - 24, h / 2 - 40, 42, 42));
  db->setImage(KImageRegistry::shared().imageNamed(QStringLiteral("iconx")).tinted(KColor::black()));
  addSubview(db);
  const KFont light = KFont::named(QStringLiteral("helvetica Neue light"), 19);
  textTitle2 = new KTextField(QRectF(0, 90, 700, 150), KTextField::kLabel);
  textTitle2->setStringValue(L("Creating Account:"));
  textTitle2->setFont(light);
  textTitle2->setAlignment(KTextCell::Alignment::centre);
  textTitle2->setTextColor(QColor::fromHsvF(0.5722, 0, 0.5, 1));
  addSubview(textTitle2);
  textTitle = new KTextField(QRectF(0, 230, 700, 150), KTextField::kLabel);
  textTitle->setFont(light);
  textTitle->setAlignment(KTextCell::Alignment::centre);
  textTitle->setTextColor(QColor::fromHsvF(0, 0, 0.2, 1));
  addSubview(textTitle);
  progress_ = new QuillProgressIndicator(QRectF(w / 2 - 10, h - 70, 20, 20));
  progress_->setAutoresizingMask(kViewMinXMargin | kViewMinYMargin);
  progress_->setHidden(true);
  addSubview(progress_);
}

void CoverView::startSpinner() { progress_->start(); }
void CoverView::stopSpinner() { progress_->stop(); }
bool CoverView::spinning() const { return progress_->isRunning(); }

void CoverView::drawRect(KCanvas& canvas, const QRectF&) {
  const KPath all = KPath::rect(QRectF(QPointF(0, 0), frame().size()));
  canvas.drawGradient(all, {{QColor::fromHsvF(0.6667, 0.01, 1.0, 1), 0}, {QColor::fromHsvF(0.6667, 0.01, 0.93, 1), 0.1}}, 90);
}

}  // namespace skylark
