// Whether a message's page may load remote content, decided once when its load starts, and
// whether its cell shows the remote-images bar. Remote content is always blocked in Spam, both when
// the Spam folder is selected and when the message itself is in its account's Spam. A message read
// from a file names a sender that proves nothing: no permission given to that sender counts for
// it, and the answers given for it hold for that one message alone.
#pragma once

#include "ui/reader/ReaderPorts.h"

namespace skylark {

struct RemoteImageInputs {
  bool autoLoadImage = true;     // PrefAutoLoadImage
  bool spamFolderSelected = false;
  bool messageInSpam = false;
  bool senderAlwaysAllowed = false;  // CanLoadImageForMail
  int senderTempStatus = 0;          // StatusOfLoadImageTempForMail, or the file message's own
  bool fromFile = false;             // opened from a file: the sender's Always does not count
};

bool remoteContentAllowed(const RemoteImageInputs& in);

// The permissions' part of the inputs for one message: its sender's answers, or for a message read
// from a file the answer given for it alone.
void readPermissions(RemoteImageInputs& in, const RemoteImagePermissions* permissions, const ShownMessage& message);

// An answer of the bar or of View ▸ Load Images for this session (2 load, 1 never): for the
// sender, or for a message read from a file, for it alone.
void answerForSession(RemoteImagePermissions* permissions, const ShownMessage& message, int status);

struct RemoteBarInputs {
  RemoteImageInputs images;
  bool excerptLoaded = true;
  bool showingFull = true;
  bool loadedHtml = false;
  bool hasRemoteImages = false;
};

bool showsRemoteImagesBar(const RemoteBarInputs& in);

}  // namespace skylark
