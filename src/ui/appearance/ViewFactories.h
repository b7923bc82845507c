// The interface's fixed styles of labels, fields, text views and image buttons, the view
// housekeeping the panes use (clearing subviews, enabling a whole pane, snapshots), and the
// small HTML exports of text and links. Everything here runs on the main thread.
#pragma once

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QVariantMap>

#include "platform/ui/KFont.h"
#include "platform/ui/KImage.h"

class QTextEdit;
class QWidget;

namespace skylark {

class KButton;
class KTextField;
class KView;

namespace quill {

// A text field in one of the interface's presets: 0 the system label (raised), 1 the editable
// bordered field, 2 to 5 the older labels (the Lucida faces, map to the bundled sans), 6 a label
// over a clear background. Every other type is the plain field the kit makes (editable).
KTextField* textFieldWithType(const QRectF& frame, int type, QWidget* parent = nullptr);

// A text view in one of the presets 0 to 8 (grey text in a fixed face); other types leave the
// view as Qt makes it.
QTextEdit* textViewWithType(const QRectF& frame, int type, QWidget* parent = nullptr);

// Push buttons: the rounded bezel with an empty title; an image button (type 2: no border,
// momentary change) at a point with the image's size; the same in a frame, the images sized to
// it. Image sizes belong to the handles passed in, so callers' other copies keep their sizes.
void AssignTEXTUREDROUNDED(KButton& button);
KButton* buttonWithImage(const KImage& image, QPointF point, QWidget* parent = nullptr);
KButton* buttonWithImage(const KImage& image, const QRectF& frame, QWidget* parent = nullptr);
KButton* buttonWithImage(const KImage& image, const KImage& alternate, const QRectF& frame,
                         QWidget* parent = nullptr);
// Exchanges the image and the alternate image (the flag is not consulted).
void setSelectedx(KButton& button, bool selected);

// Removes and destroys subviews, always the first, until none is left or 10,001 have gone;
// answers how many went.
int CleanFast(KView& view);
// Removes and destroys every subview.
void Clean(KView& view);
// Clean, then adds the views in list order.
void Clean(KView& view, const QList<KView*>& views);
// Disables (YES) or enables (NO) every control in the view and its subviews, depth first; views
// that are not controls keep their own state, so a pane itself never greys out.
void disableSubviews(QWidget& view, bool disable);
// A picture of the view with its subviews at the screen's pixel ratio.
QImage imageWithSubviews(QWidget& view);

// "font:" the face name, "familyName" the family, "size" the point size.
QVariantMap exportDictionary(const KFont& font);

// Text as an HTML fragment: every character escaped, line ends as <br>, no document wrapper.
// What the quick reply sends.
QString htmlForAttributedString(const QString& text);
// The text as a link to the address (escaped attribute and text); an address that is not a
// valid absolute URL gives the escaped text alone.
QString hyperlinkFromString(const QString& text, const QString& address);

}  // namespace quill
}  // namespace skylark
