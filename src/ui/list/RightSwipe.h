// What a row pulled to the right does: in a Gmail account anywhere but the Inbox it takes the
// messages out of the folder (a label) they are shown in; everywhere else it archives them; with
// no folder it does nothing.
#pragma once

#include "model/FolderModel.h"

namespace skylark {

enum class RightSwipe { Nothing, Archive, RemoveFromFolder };

RightSwipe rightSwipeFor(const FolderPtr& shownIn, bool gmailAccount);

}  // namespace skylark
