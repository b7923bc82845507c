// The senders' pictures as the program uses them: the store of pictures the user gave senders,
// given to the rows' pictures (IconProxy) as their source, and every change redrawing the list.
// The accounts' prefetch reaches it as their pictures part; there are no outside sources to
// search yet, so a sender without a picture keeps the default. Main thread.
#pragma once

#include <QImage>
#include <QString>

#include <functional>
#include <memory>

#include "app/logic/UnbuiltNeighbours.h"
#include "contacts/pictures/SenderPictureStore.h"

namespace skylark {

class SenderPictures final : public SenderPicturesPart {
 public:
  // Opens the store in `folder` (off the main thread) and becomes the rows' source of pictures.
  static std::shared_ptr<SenderPictures> create(const QString& folder);
  ~SenderPictures() override;
  SenderPictures(const SenderPictures&) = delete;
  SenderPictures& operator=(const SenderPictures&) = delete;

  bool searchIcon(const LightModelPtr& message) override;

  const std::shared_ptr<SenderPictureStore>& store() const { return store_; }
  // What to draw for an address, from memory: the picture the user gave it, else for one of the
  // user's own addresses that account's picture; null for everyone else (and without a store).
  static QImage pictureOf(const std::shared_ptr<SenderPictureStore>& store, const QString& address);
  // The same as a function the Addresses window can hold past this object's end.
  std::function<QImage(const QString& address)> pictures() const;
  // The rows' prepared pictures dropped and the message list redrawn (after any change).
  static void redrawRows();

 private:
  SenderPictures() = default;
  std::shared_ptr<SenderPictureStore> store_;
};

}  // namespace skylark
