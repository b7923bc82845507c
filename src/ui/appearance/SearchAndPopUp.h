// The search field above the folder tree, drawn as a rounded tint behind a frameless field, and
// the drawing of the program's pop-up buttons: a plain title after a selector arrow, no bezel.
#pragma once

#include <QRectF>
#include <QString>

#include "platform/ui/KTextField.h"

namespace skylark {

class KCanvas;

namespace quill {

// The background from (0, 0) whatever the frame's origin: from system version 3 on a flat tint
// of iconColor at 0.5, radius 6; before, a one-point dark rim around a baseColor body, radius 10.
void drawSearchFieldBackground(KCanvas& canvas, const QRectF& frame, qint64 osVersion);

// The whole pop-up button: dark (the composer layout) fills an inactive window's frame dark
// grey and draws a light title; the title is cut at its end; the selector image, when the
// application has one, 20 × 20 at the left.
void drawPopUpButton(KCanvas& canvas, const QRectF& frame, const QString& title, bool dark, bool windowActive);

}  // namespace quill

class QuillSearchField : public KTextField {
 public:
  explicit QuillSearchField(const QRectF& frame, qint64 osVersion = 3, QWidget* parent = nullptr);
  void drawRect(KCanvas& canvas, const QRectF& dirty) override;

 private:
  qint64 osVersion_;
};

}  // namespace skylark
