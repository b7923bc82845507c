// A box used as a horizontal separator: one hairline across its frame.
#pragma once

#include "platform/ui/KView.h"

namespace skylark {

class KBox : public KView {
 public:
  explicit KBox(const QRectF& frame = QRectF(), QWidget* parent = nullptr);
  void drawRect(KCanvas& canvas, const QRectF& dirty) override;
};

}  // namespace skylark
