// The three rules of the measured page, taken before the load instead.
#include "ui/reader/RemoteImageDecision.h"

namespace skylark {

bool remoteContentAllowed(const RemoteImageInputs& in) {
  if (in.spamFolderSelected || in.messageInSpam) return false;
  if (in.autoLoadImage) return true;
  return in.senderAlwaysAllowed || in.senderTempStatus == 2;
}

bool showsRemoteImagesBar(const RemoteBarInputs& in) {
  const RemoteImageInputs& i = in.images;
  // In Spam the bar stays hidden: nothing there may load.
  if (!in.excerptLoaded || i.autoLoadImage || !in.showingFull || i.spamFolderSelected || i.messageInSpam) return false;
  if (i.senderTempStatus > 0 || i.senderAlwaysAllowed) return false;
  return in.loadedHtml && in.hasRemoteImages;
}

}  // namespace skylark
