/*
 * Chooses a row's right-swipe action, testing for a missing folder before the Gmail rule reads its
 * id.
 */
#include "ui/list/RightSwipe.h"

namespace skylark {

RightSwipe rightSwipeFor(const FolderPtr& shownIn, bool gmailAccount) {
  if (!shownIn) return RightSwipe::Nothing;
  if (gmailAccount && shownIn->standardFolderid() != kFolderInbox) return RightSwipe::RemoveFromFolder;
  return RightSwipe::Archive;
}

}  // namespace skylark
