// The shared row layout of the preferences panes.
#include "settings/prefs/PrefsPane.h"

#include "core/Localized.h"

#include <QColor>
#include <QCoreApplication>

#include "platform/ui/KButton.h"
#include "platform/ui/KCanvas.h"
#include "platform/ui/KCheckBox.h"
#include "platform/ui/KLabel.h"
#include "platform/ui/KPopUpButton.h"
#include "platform/ui/KTextCellMetrics.h"

#include <cmath>

namespace skylark {

PrefsPane::PrefsPane(QSizeF size, PrefsPorts ports) : FlippedView(QRectF(QPointF(0, 0), size)), ports_(std::move(ports)) {
  setAutoresizingMask(kViewNotSizable);
}

// The bindings stop observing the store before the controls they show go with the view.
PrefsPane::~PrefsPane() { bindings_.clear(); }

KLabel* PrefsPane::addLabel(const QString& text) {
  auto* label = new KLabel(QRectF(0, y_ + 3, 10, 18));
  label->setStringValue(text);
  label->sizeToFit();
  const QRectF f = label->frame();
  label->setFrame(QRectF(kLabelRight - f.width(), y_ + 3, f.width(), f.height()));
  addSubview(label);
  return label;
}

KLabel* PrefsPane::addNote(const QString& text) {
  auto* note = new KLabel(QRectF(kControlX + 18, y_ - 4, 10, 14));
  note->setStringValue(text);
  KFont small = KFont::system(11);
  note->setFont(small);
  note->setTextColor(QColor::fromHsvF(0.5722, 0, 0.5, 1));
  note->sizeToFit();
  // A note longer than the pane is wide wraps at its words, a line under the other.
  const double available = frame().width() - note->frame().x() - 16;
  if (note->frame().width() > available && available > 0) {
    const double line = std::ceil(small.metrics().height());
    int lines = 1;
    QString current;
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
      const QString tried = current.isEmpty() ? word : current + u' ' + word;
      if (!current.isEmpty() && KCanvas::measure(tried, small, line).width() + 2 * textcell::kInsetX > available) {
        ++lines;
        current = word;
      } else {
        current = tried;
      }
    }
    note->textCell().setWraps(true);
    note->setFrameSize(QSizeF(available, line * lines));
    y_ += line * (lines - 1);
  }
  addSubview(note);
  y_ += 16;
  return note;
}

KCheckBox* PrefsPane::addCheckBox(const QString& title) {
  auto* box = new KCheckBox(QRectF(kControlX, y_, frame().width() - kControlX - 20, 22));
  box->setTitle(title);
  box->setAccessibleName(title);
  addSubview(box);
  y_ += kRowHeight;
  return box;
}

KPopUpButton* PrefsPane::addPopUp(const QString& menuName, const QList<KPopUpItem>& items, double width) {
  auto* popUp = new KPopUpButton(QRectF(kControlX, y_, width, 24));
  popUp->setMenuName(menuName);
  popUp->setItems(items);
  popUp->setAccessibleName(menuName);
  addSubview(popUp);
  y_ += kRowHeight + 4;
  return popUp;
}

KPopUpItem PrefsPane::item(const QString& title, qint64 tag, const QVariant& represented) {
  KPopUpItem i;
  i.title = title;
  i.tag = tag;
  i.representedObject = represented;
  return i;
}

KPopUpButton* PrefsPane::addTaggedPopUp(const QString& menuName, std::initializer_list<std::pair<QString, qint64>> items, double width) {
  QList<KPopUpItem> list;
  for (const auto& [title, tag] : items) list << item(title, tag);
  return addPopUp(menuName, list, width);
}

void PrefsPane::addHelpButton() {
  auto* help = new KButton(QRectF(frame().width() - 44, 12, 24, 24));
  help->setTitle(QStringLiteral("?"));
  help->setToolTip(L("Help"));
  // No target: the action travels the responder chain to whoever opens the manual.
  help->setAction("Manual:");
  addSubview(help);
}

// The kit's views carry no meta-object of their own, so children are told apart by their C++ type.
KCheckBox* PrefsPane::checkBoxTitled(const QString& title) const {
  for (QWidget* w : findChildren<QWidget*>())
    if (auto* box = dynamic_cast<KCheckBox*>(w); box && box->title() == title) return box;
  return nullptr;
}

KPopUpButton* PrefsPane::popUpNamed(const QString& menuName) const {
  for (QWidget* w : findChildren<QWidget*>())
    if (auto* popUp = dynamic_cast<KPopUpButton*>(w); popUp && popUp->menuName() == menuName) return popUp;
  return nullptr;
}

}  // namespace skylark
