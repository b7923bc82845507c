/*
 * Makes the controls at the coordinates a tab passes in, adds them to it and hands them back for
 * the tab to fill and wire up. The small offsets inside let controls of different heights share
 * one row's y.
 */
#include "settings/accounts/SheetRows.h"

#include "platform/ui/KButton.h"
#include "platform/ui/KCheckBox.h"
#include "platform/ui/KPopUpButton.h"
#include "platform/ui/KTextField.h"

namespace skylark::sheetrows {

KTextField* label(KView* tab, double x, double y, double width, const QString& text) {
  // Set 3 points down to meet the text line of a field: in a row at y 40 the label spans 43 to 61
  // and the field 40 to 63.
  auto* l = new KTextField(QRectF(x, y + 3, width, 18), KTextField::kLabel);
  l->setStringValue(text);
  l->setAlignment(KTextCell::Alignment::right);
  tab->addSubview(l);
  return l;
}

namespace {

// A template, so that a secure field is returned as its own type.
template <class Field>
Field* placed(KView* tab, Field* f, const QString& placeholder) {
  f->setPlaceholderString(placeholder);
  tab->addSubview(f);
  return f;
}

}  // namespace

KTextField* field(KView* tab, double x, double y, double width, const QString& placeholder) {
  return placed(tab, new KTextField(QRectF(x, y, width, 23), KTextField::kEditable), placeholder);
}

KSecureTextField* secureField(KView* tab, double x, double y, double width, const QString& placeholder) {
  return placed(tab, new KSecureTextField(QRectF(x, y, width, 23)), placeholder);
}

KPopUpButton* popUp(KView* tab, double x, double y, double width, const QString& menu, const QList<KPopUpItem>& items) {
  auto* p = new KPopUpButton(QRectF(x, y, width, 24));
  p->setMenuName(menu);
  p->setItems(items);
  tab->addSubview(p);
  return p;
}

KButton* push(KView* tab, double x, double y, double width, const QString& title) {
  auto* b = new KButton(QRectF(x, y, width, 24));
  b->setTitle(title);
  tab->addSubview(b);
  return b;
}

KCheckBox* check(KView* tab, double x, double y) {
  // Moved down 2 points, the 20-point box is centred on a 24-point button or pop-up of the same
  // row.
  auto* b = new KCheckBox(QRectF(x, y + 2, 20, 20));
  tab->addSubview(b);
  return b;
}

KPopUpItem item(const QString& title, qint64 tag, const QVariant& represented) {
  KPopUpItem i;
  i.title = title;
  i.tag = tag;
  i.representedObject = represented;
  return i;
}

}  // namespace skylark::sheetrows
