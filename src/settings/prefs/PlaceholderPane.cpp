// A named stand-in pane.
#include "settings/prefs/PlaceholderPane.h"

#include "core/Localized.h"

#include <QCoreApplication>

#include "platform/ui/KLabel.h"

namespace skylark {

// Centres the pane's name and a short note across a view of fixed size, placing both once from the
// size given.
PlaceholderPane::PlaceholderPane(QSizeF size, const QString& name) : FlippedView(QRectF(QPointF(0, 0), size)), name_(name) {
  setAutoresizingMask(kViewNotSizable);
  auto* title = new KLabel(QRectF(0, 0, 10, 20));
  title->setStringValue(name);
  title->setFont(KFont::boldSystem(15));
  // Fitted before it is placed, because centring needs the real width: 100 in a pane 600 wide
  // gives x = 250.
  title->sizeToFit();
  title->setFrameOrigin(QPointF((size.width() - title->frame().width()) / 2, size.height() / 2 - 30));
  addSubview(title);
  auto* note = new KLabel(QRectF(0, 0, 10, 18));
  note->setStringValue(L("This pane is not in this build yet."));
  note->sizeToFit();
  note->setFrameOrigin(QPointF((size.width() - note->frame().width()) / 2, size.height() / 2));
  addSubview(note);
}

}  // namespace skylark
