// The folder panel over the account: the panel's values read from the account and its folders
// when it opens, and the account's create and rename run on a background queue (they wait for
// the server), answered on the main thread.
#pragma once

#include <memory>

class QWidget;

namespace skylark {

class AccountModel;
class FolderModel;
class FolderManageView;

// Opens the panel (window-modal over `parent`, deleted when closed): a new top-level folder
// (no folder, no parent), a new sub-folder of `parentFolder`, or `folder` renamed.
FolderManageView* openFolderPanel(const std::shared_ptr<FolderModel>& folder, const std::shared_ptr<FolderModel>& parentFolder,
                                  const std::shared_ptr<AccountModel>& account, QWidget* parent);

}  // namespace skylark
