// The controls an account-sheet tab lays out in its rows, each made at its place and added to the
// tab: right-aligned labels on the text line of the control beside them, editable and secure
// fields, pop-ups, push buttons and check boxes. A tab lays its rows out from a table of its own.
#pragma once

#include <QList>
#include <QString>
#include <QVariant>

class QWidget;

namespace skylark {

class KButton;
class KCheckBox;
class KPopUpButton;
class KSecureTextField;
class KTextField;
class KView;
struct KPopUpItem;

namespace sheetrows {

KTextField* label(KView* tab, double x, double y, double width, const QString& text);
KTextField* field(KView* tab, double x, double y, double width, const QString& placeholder);
KSecureTextField* secureField(KView* tab, double x, double y, double width, const QString& placeholder);
KPopUpButton* popUp(KView* tab, double x, double y, double width, const QString& menu, const QList<KPopUpItem>& items);
KButton* push(KView* tab, double x, double y, double width, const QString& title);
KCheckBox* check(KView* tab, double x, double y);

KPopUpItem item(const QString& title, qint64 tag, const QVariant& represented = {});

}  // namespace sheetrows

}  // namespace skylark
