// The three rules of the measured page, taken before the load instead.
#include "ui/reader/RemoteImageDecision.h"

namespace skylark {

// The order matters: Spam refuses before any permission is looked at, so neither the automatic
// setting nor a sender's Always can override it. A temporary status of 2 counts for file messages
// too, since readPermissions takes it from the message itself.
bool remoteContentAllowed(const RemoteImageInputs& in) {
  if (in.spamFolderSelected || in.messageInSpam) return false;
  if (in.autoLoadImage) return true;
  return (in.senderAlwaysAllowed && !in.fromFile) || in.senderTempStatus == 2;
}

void readPermissions(RemoteImageInputs& in, const RemoteImagePermissions* permissions, const ShownMessage& message) {
  // Set before the null check, so the file rule holds even without a permission store; the other
  // fields then keep the caller's values.
  in.fromFile = message.fromFile;
  if (!permissions) return;
  if (message.fromFile) {
    in.senderAlwaysAllowed = false;
    in.senderTempStatus = permissions->StatusOfLoadImageTempForMessage(message.account, message.row);
    return;
  }
  in.senderAlwaysAllowed = permissions->CanLoadImageForMail(message.senderAddress);
  in.senderTempStatus = permissions->StatusOfLoadImageTempForMail(message.senderAddress);
}

// Branches on fromFile just as readPermissions does, so an answer is read back under the key it
// was stored with.
void answerForSession(RemoteImagePermissions* permissions, const ShownMessage& message, int status) {
  if (!permissions) return;
  if (message.fromFile) permissions->ChangeLoadImagesStatusTempForMessage(message.account, message.row, status);
  else permissions->ChangeLoadImagesStatusTempForMail(message.senderAddress, status);
}

bool showsRemoteImagesBar(const RemoteBarInputs& in) {
  const RemoteImageInputs& i = in.images;
  // In Spam the bar stays hidden: nothing there may load.
  if (!in.excerptLoaded || i.autoLoadImage || !in.showingFull || i.spamFolderSelected || i.messageInSpam) return false;
  // Either temporary answer, 1 or 2, hides the bar, because the question has been settled.
  if (i.senderTempStatus > 0 || (i.senderAlwaysAllowed && !i.fromFile)) return false;
  return in.loadedHtml && in.hasRemoteImages;
}

}  // namespace skylark
