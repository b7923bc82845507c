// Whether a message's page may load remote content, decided once when its load starts, and
// whether its cell shows the remote-images bar. Remote content is always blocked in Spam, both when
// the Spam folder is selected and when the message itself is in its account's Spam.
#pragma once

namespace skylark {

struct RemoteImageInputs {
  bool autoLoadImage = true;     // PrefAutoLoadImage
  bool spamFolderSelected = false;
  bool messageInSpam = false;
  bool senderAlwaysAllowed = false;  // CanLoadImageForMail
  int senderTempStatus = 0;          // StatusOfLoadImageTempForMail
};

bool remoteContentAllowed(const RemoteImageInputs& in);

struct RemoteBarInputs {
  RemoteImageInputs images;
  bool excerptLoaded = true;
  bool showingFull = true;
  bool loadedHtml = false;
  bool hasRemoteImages = false;
};

bool showsRemoteImagesBar(const RemoteBarInputs& in);

}  // namespace skylark
