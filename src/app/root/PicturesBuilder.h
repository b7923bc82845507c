// The senders' pictures: the store in the Icons folder, the rows' source of pictures, made before
// the accounts' wiring takes it as their pictures part.
#pragma once

#include <memory>

namespace skylark {

class IconProxy;
class SenderPictures;
class SenderPicturesPart;

struct PicturesParts {
  std::shared_ptr<SenderPictures> pictures;
  // The same as the accounts' back ends reach it, in place of the stand-in.
  std::shared_ptr<SenderPicturesPart> neighbour;
};

// Where the user's choice to look strangers' pictures up on the web is kept (off when absent).
inline constexpr const char* kWebPicturesKey = "FindPicturesOnTheWeb";

// Its pictures are prepared for the rows in `rows`, which the root owns.
PicturesParts buildSenderPictures(std::shared_ptr<IconProxy> rows);
// The switch of the web's look-ups: applied now, stored off the main thread.
void setWebPicturesAllowed(const std::shared_ptr<SenderPictures>& pictures, bool on);

}  // namespace skylark
