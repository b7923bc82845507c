// Search-field background and pop-up button drawing in the colour table's colours.
#include "ui/appearance/SearchAndPopUp.h"

#include <QLineEdit>

#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KImageRegistry.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KTextCell.h"
#include "ui/appearance/Colors.h"
#include "ui/appearance/Templates.h"

namespace skylark::quill {

// Paints two controls by hand: the tint behind the search field and the complete pop-up button.
// QuillSearchField strips its line edit of frame and background, so that what its drawRect paints
// through the first function shows behind the text. Both functions take their state as arguments
// and keep nothing between calls; shared colours come from the colour table, and the selector
// picture comes from the image registry after the templates have been created.
void drawSearchFieldBackground(KCanvas& c, const QRectF& frame, qint64 osVersion) {
  const double w = frame.width(), h = frame.height();
  const Colors& colors = Colors::sharedColors();
  if (osVersion >= 3) {
    c.drawGradient(KPath::roundedRect(QRectF(0, 0, w, h), 6, 6), {{KColor::withAlpha(colors.iconColor(), 0.5f), 0.0}},
                   90);
    return;
  }
  c.drawGradient(KPath::roundedRect(QRectF(0, 0, w, h), 10, 10),
                 {{KColor::deviceHSB(0.5833333f, 0.16f, 0.15f, 1), 0.0}, {KColor::deviceHSB(0.5833333f, 0, 0.4f, 0.5f), 1.0}},
                 90);
  c.drawGradient(KPath::roundedRect(QRectF(1, 1, w - 2, h - 2), 10, 10),
                 {{colors.baseColor(), 0.0}, {colors.baseColor(), 1.0}}, 90);
}

void drawPopUpButton(KCanvas& c, const QRectF& f, const QString& title, bool dark, bool windowActive) {
  // An active dark window gets no fill, so what is already behind the button stays visible.
  if (dark && !windowActive) {
    c.setFillColor(KColor::deviceHSB(0.5833333f, 0, 0.19f, 1));
    c.fillRect(f);
  }
  KTextCell cell(title, KFont::system(13), KColor::deviceHSB(0.5833333f, 0.03f, dark ? 0.7f : 0.3f, 1));
  cell.setTruncatesLastVisibleLine(true);
  c.drawText(cell, QRectF(f.x() + 20, f.y() + 1, f.width(), f.height()));
  // This must come before the lookup: creating the templates registers the picture, and a lookup
  // made earlier could find none.
  Templates::sharedTemplates();  // they put the selector artwork in the registry
  KImage selector = KImageRegistry::shared().imageNamed(Templates::kSelectorImage);
  // The title is already drawn, so a missing picture costs only the arrow.
  if (selector.isNull()) return;
  selector = selector.tinted(Colors::sharedColors().darkGray());
  selector.setSize({20, 20});
  c.drawImage(selector, QRectF(f.x(), 0, 20, 20), QRectF(0, 0, 20, 20), KCompositing::sourceOver, 1.0, true);
}

}  // namespace skylark::quill

namespace skylark {

QuillSearchField::QuillSearchField(const QRectF& frame, qint64 osVersion, QWidget* parent)
    : KTextField(frame, kEditable, parent), osVersion_(osVersion) {
  // Styling is skipped when the field has no line edit.
  if (QLineEdit* e = lineEdit()) {
    e->setFrame(false);
    e->setAttribute(Qt::WA_TranslucentBackground);
    e->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; padding-left: 6px; }"));
    e->setClearButtonEnabled(true);
  }
}

void QuillSearchField::drawRect(KCanvas& canvas, const QRectF&) { quill::drawSearchFieldBackground(canvas, frame(), osVersion_); }

}  // namespace skylark
