// Presets and housekeeping over the kit's views.
#include "ui/appearance/ViewFactories.h"

#include <QAbstractButton>
#include <optional>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTextEdit>
#include <QUrl>
#include <QWidget>

#include "platform/ui/KButton.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KTextField.h"
#include "platform/ui/KView.h"

namespace skylark::quill {

namespace {

QColor blackInk(float k) { return KColor::deviceCMYK(0, 0, 0, k, 1); }

// Without a colour the field keeps the text colour it was made with.
void label(KTextField& f, const KFont& font, std::optional<QColor> color, KTextCell::BackgroundStyle style) {
  f.setFont(font);
  if (color) f.setTextColor(*color);
  f.textCell().setDrawsBackground(false);
  f.textCell().setBackgroundStyle(style);
}

bool isControl(QWidget* w) {
  return dynamic_cast<KButton*>(w) || dynamic_cast<KTextField*>(w) || qobject_cast<QAbstractButton*>(w) ||
         qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSlider*>(w) ||
         qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QTextEdit*>(w);
}

// toHtmlEscaped leaves the apostrophe alone, so it is replaced here. This must come second, or the
// ampersand of the new entity would itself be escaped.
QString escapedAttribute(const QString& s) { return s.toHtmlEscaped().replace(u'\'', QStringLiteral("&#39;")); }

}  // namespace

// The kind is fixed at construction: types 0 and 2 to 6 are labels, while 1, negative numbers and
// anything above 6 are editable.
KTextField* textFieldWithType(const QRectF& frame, int type, QWidget* parent) {
  using Style = KTextCell::BackgroundStyle;
  auto* f = new KTextField(frame, type >= 0 && type <= 6 && type != 1 ? KTextField::kLabel : KTextField::kEditable, parent);
  switch (type) {
    case 0: label(*f, KFont::system(13), std::nullopt, Style::raised); break;
    case 2: label(*f, KFont::named(QStringLiteral("Lucida grande"), 13), blackInk(1), Style::raised); break;
    case 3: label(*f, KFont::named(QStringLiteral("lucida grande"), 13), KColor::black(), Style::raised); break;
    case 4: label(*f, KFont::named(QStringLiteral("lucida grande"), 10), blackInk(0.6f), Style::lowered); break;
    case 5: label(*f, KFont::named(QStringLiteral("lucida grande bold"), 11), blackInk(0.9f), Style::normal); break;
    case 6:
      label(*f, KFont::system(13), std::nullopt, Style::raised);
      // Must follow label(), which switches background drawing off.
      f->textCell().setDrawsBackground(true);
      f->textCell().setBackgroundColor(Qt::transparent);
      break;
    default: break;  // 1 and the plain field: the kit's editable, bordered field
  }
  return f;
}

QTextEdit* textViewWithType(const QRectF& frame, int type, QWidget* parent) {
  auto* v = new QTextEdit(parent);
  // Rounds outwards to whole pixels, so a frame from 0.5 to 10.5 becomes 0 to 11 and no part of it
  // is cut off.
  v->setGeometry(frame.toAlignedRect());
  struct Preset {
    int drawsBackground;  // -1 unchanged
    double grey;
    const char* face;
    double size;
    int selectable;  // -1 unchanged
  };
  // Indexed directly by type, so the number of rows must match the 0 to 8 range check below.
  // Preset 4 is transparent like 0 to 3 but keeps its text selectable.
  static const Preset presets[] = {
      {0, 0.3, "helvetica bold", 13, 0}, {0, 0.5, "helvetica", 13, 0}, {0, 0.6, "helvetica", 11, 0},
      {0, 0.6, "helvetica", 13, 0},      {0, 0.5, "helvetica bold", 15, -1}, {-1, 0.6, "helvetica", 13, -1},
      {-1, 0.3, "helvetica bold", 13, -1}, {-1, 0.6, "helvetica", 13, -1}, {-1, 0.6, "helvetica", 13, -1},
  };
  if (type < 0 || type > 8) return v;
  const Preset& p = presets[type];
  if (p.drawsBackground == 0) {
    v->setFrameShape(QFrame::NoFrame);
    v->viewport()->setAutoFillBackground(false);
    v->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
  }
  QPalette pal = v->palette();
  pal.setColor(QPalette::Text, KColor::deviceHSB(0, 0, float(p.grey), 1));
  v->setPalette(pal);
  v->setFont(KFont::named(QString::fromLatin1(p.face), p.size).qfont());
  if (p.selectable == 0) {
    v->setReadOnly(true);
    v->setTextInteractionFlags(Qt::NoTextInteraction);
  }
  return v;
}

void AssignTEXTUREDROUNDED(KButton& button) {
  button.setTitle(QString());
  button.setButtonType(KButtonType::momentaryLight);
  button.setBordered(true);
}

KButton* buttonWithImage(const KImage& image, QPointF point, QWidget* parent) {
  auto* b = new KButton(QRectF(point, image.size()), parent);
  b->setBordered(false);
  b->setButtonType(KButtonType::momentaryChange);
  b->setImage(image);
  return b;
}

KButton* buttonWithImage(const KImage& image, const QRectF& frame, QWidget* parent) {
  KImage sized = image;
  sized.setSize(frame.size());
  return buttonWithImage(sized, frame.topLeft(), parent);
}

// Both images get the frame's size, so exchanging them with setSelectedx does not change the size
// drawn.
KButton* buttonWithImage(const KImage& image, const KImage& alternate, const QRectF& frame, QWidget* parent) {
  KButton* b = buttonWithImage(image, frame, parent);
  KImage alt = alternate;
  alt.setSize(frame.size());
  b->setAlternateImage(alt);
  return b;
}

// Each call toggles, so two calls with the same flag restore the first image. Call it only when
// the state really changes.
void setSelectedx(KButton& button, bool) {
  const KImage image = button.image();
  button.setImage(button.alternateImage());
  button.setAlternateImage(image);
}

// Walks its own copy of the subview list, from the end of the batch back to the first view, so
// deletions cannot shift the indexes still to come.
int CleanFast(KView& view) {
  constexpr int kMost = 10001;
  const QList<KView*> subviews = view.subviews();
  const int n = std::min<int>(kMost, int(subviews.size()));
  // Hidden first, so the parent is not repainted for every view that goes.
  view.setUpdatesEnabled(false);
  for (int i = n - 1; i >= 0; --i) delete subviews[i];
  view.setUpdatesEnabled(true);
  return n;
}

// Repeats until a pass finds nothing. With 25,000 subviews the passes remove 10,001, 10,001 and
// 4,998, and the fourth returns 0 and ends the loop.
void Clean(KView& view) {
  while (CleanFast(view) > 0) {
  }
}

// The views to add must not already be subviews of this view, because Clean destroys those before
// the loop uses the pointers.
void Clean(KView& view, const QList<KView*>& views) {
  Clean(view);
  for (KView* v : views) view.addSubview(v);
}

// Earlier states are not remembered: enabling a pane also enables controls that had been disabled
// one by one. The walk continues into the controls themselves, and children that are not widgets,
// such as layouts, are passed over.
void disableSubviews(QWidget& view, bool disable) {
  if (isControl(&view)) view.setEnabled(!disable);
  for (QObject* o : view.children())
    if (auto* w = qobject_cast<QWidget*>(o)) disableSubviews(*w, disable);
}

QImage imageWithSubviews(QWidget& view) { return view.grab().toImage(); }

// Only boldness is added to the face name: a bold font of family Helvetica gives "Helvetica-Bold",
// and an italic one gets no suffix.
QVariantMap exportDictionary(const KFont& font) {
  const QFont& f = font.qfont();
  return {{QStringLiteral("font:"), f.family() + (font.bold() ? QStringLiteral("-Bold") : QString())},
          {QStringLiteral("familyName"), f.family()},
          {QStringLiteral("size"), float(font.size())}};
}

QString htmlForAttributedString(const QString& text) {
  QString s = text;
  // The pair is replaced before the lone carriage return; otherwise "a\r\nb" would yield two
  // breaks instead of one. Escaping waits until after the split, so the inserted <br> tags are not
  // escaped.
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  s.replace(u'\r', u'\n');
  QStringList lines = s.split(u'\n');
  for (QString& line : lines) line = escapedAttribute(line);
  return lines.join(QStringLiteral("<br>"));
}

QString hyperlinkFromString(const QString& text, const QString& address) {
  const QUrl url(address);
  // An address without a scheme, such as "example.org/x", parses as relative and so comes back as
  // plain escaped text.
  if (!url.isValid() || url.isRelative()) return htmlForAttributedString(text);
  // The two-argument arg() fills both places in one pass. Chained calls would treat a %20 in the
  // encoded address, or a %1 typed in the text, as a place to fill.
  return QStringLiteral("<a href=\"%1\">%2</a>")
      .arg(escapedAttribute(url.toString(QUrl::FullyEncoded)), htmlForAttributedString(text));
}

}  // namespace skylark::quill
