// The first-launch step: the importer of settings files and of the other editions' accounts, with
// their old messages, and the entry points' Import Account through it.
#pragma once

#include <functional>
#include <memory>

namespace skylark {

class AccountImporter;
class AppLogic;

// `afterSummary` runs once its summary was shown.
std::shared_ptr<AccountImporter> buildAccountImporter(const std::shared_ptr<AppLogic>& logic, std::function<void()> afterSummary);

}  // namespace skylark
