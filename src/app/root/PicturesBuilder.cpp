// The senders' pictures.
#include "app/root/PicturesBuilder.h"

#include "app/services/SenderPictures.h"
#include "platform/foundation/DataFolder.h"

namespace skylark {

PicturesParts buildSenderPictures() {
  PicturesParts parts;
  parts.pictures = SenderPictures::create(DataFolder::path(DataFolder::Subfolder::Icons));
  parts.neighbour = parts.pictures;
  return parts;
}

}  // namespace skylark
