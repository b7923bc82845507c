// The loading window's content while a new account is created: the caption "Creating Account:",
// the account's picture, a line naming the account and a spinner, over a light gradient.
#pragma once

#include "ui/main/FlippedView.h"

namespace skylark {

class KImageView;
class KTextField;
class QuillProgressIndicator;

class CoverView : public FlippedView {
 public:
  explicit CoverView(const QRectF& frame);

  KTextField* textTitle = nullptr;   // the account line, empty until named
  KTextField* textTitle2 = nullptr;  // "Creating Account:"
  KImageView* db = nullptr;          // the account's picture

  void startSpinner();
  void stopSpinner();
  bool spinning() const;

  void drawRect(KCanvas& canvas, const QRectF& dirty) override;

 private:
  QuillProgressIndicator* progress_ = nullptr;
};

}  // namespace skylark
