// A Yes/No question as a sheet over a window of the rules' sheets: the answer is true only for
// Yes; the alert goes once answered.
#pragma once

#include <QString>

#include <functional>

namespace skylark {

class KWindow;

void askYesNoOnSheet(KWindow* over, const QString& title, const QString& text, std::function<void(bool yes)> answer);

}  // namespace skylark
