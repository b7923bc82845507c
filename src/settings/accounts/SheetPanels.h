// The panel of a progress sheet of the account settings: titled, of the sheet's fixed size,
// released when closed, and begun as a sheet over the window it comes from (in front on its
// own when there is none).
#pragma once

#include <QString>

class QWidget;

namespace skylark {

class KView;
class Panel;

Panel* PutUpSheet(KView* view, QWidget* over, const QString& title, const QString& name);

}  // namespace skylark
