// The rules' sheets' Yes/No question.
#include "rules/editor/SheetQuestion.h"

#include "platform/ui/KAlert.h"
#include "platform/ui/KWindow.h"

namespace skylark {

// Puts a two-button alert on the given window and reports whether the first button, Yes, ended it;
// any other code counts as No. The answer is called without a test, so it must not be empty.
void askYesNoOnSheet(KWindow* over, const QString& title, const QString& text, std::function<void(bool yes)> answer) {
  auto* alert = new KAlert(over);
  alert->setMessageText(title);
  alert->setInformativeText(text);
  alert->addButtonWithTitle(QObject::tr("Yes"));
  alert->addButtonWithTitle(QObject::tr("No"));
  alert->beginSheet(over, [alert, answer = std::move(answer)](int code) {
    alert->deleteLater();
    answer(code == KAlert::kFirstButtonReturn);
  });
}

}  // namespace skylark
