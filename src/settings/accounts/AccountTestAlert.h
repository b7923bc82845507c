// A server test's result as a sheet on the account sheet's window: the title by protocol and
// outcome, the error's text and the hint line with its link. Its one button is "OK", unless other
// buttons are given (a save whose test failed offers to store the settings all the same).
#pragma once

#include <QStringList>

#include <functional>

#include "accounts/ProviderModel.h"
#include "platform/foundation/Error.h"

class QWidget;

namespace skylark {

class AccountTestAlert {
 public:
  // `done` gets the index of the pressed button.
  static void show(QWidget* window, bool ok, const Error& err, bool incoming, const ProviderModel* provider,
                   const QStringList& buttons, std::function<void(int index)> done = {});
  // Any error as a sheet with one "OK".
  static void showError(QWidget* window, const QString& title, const Error& err, std::function<void()> done = {});
};

}  // namespace skylark
