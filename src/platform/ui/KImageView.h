// A view that shows one image, scaled into its bounds by the chosen rule, at an opacity.
#pragma once

#include "platform/ui/KButton.h"
#include "platform/ui/KImage.h"
#include "platform/ui/KView.h"

namespace skylark {

class KImageView : public KView {
 public:
  explicit KImageView(const QRectF& frame = QRectF(), QWidget* parent = nullptr);

  const KImage& image() const { return image_; }
  void setImage(const KImage& image);
  void setImageScaling(KImageScaling scaling);
  void setOpacity(double opacity);

  // The system's invalid-entry marker (a red disc with a white bar), 14 points.
  static KImage invalidDataImage();

  void drawRect(KCanvas& canvas, const QRectF& dirty) override;

 private:
  KImage image_;
  KImageScaling scaling_ = KImageScaling::proportionallyDown;
  double opacity_ = 1.0;
};

}  // namespace skylark
