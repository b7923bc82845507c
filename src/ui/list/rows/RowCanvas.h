// A row's pixels, drawn once into an image and blitted until something the row shows changes:
// the scroll cache of the list, and the target image in which plus-darker composites with what
// the row painted below it. The key names everything a draw depends on.
#pragma once

#include <QImage>

#include <functional>

#include "platform/ui/KImage.h"

namespace skylark {

class KCanvas;

struct RowImageKey {
  quint64 content = 0;  // the row content's revision (bind, refresh)
  int width = 0, height = 0;
  double pixelRatio = 1;
  qint64 theme = 0;
  bool selected = false, focused = false, menuVisible = false;
  quint64 preferences = 0;  // the preferences' revision
  quint64 avatars = 0;      // the avatar source's revision
  bool operator==(const RowImageKey&) const = default;
};

class RowCanvas {
 public:
  using Painter = std::function<void(KCanvas& canvas)>;

  // The row's image for the key; `paint` draws it afresh (into a flipped canvas over a clear
  // image) only when the key differs from the last one.
  const KImage& image(const RowImageKey& key, const Painter& paint);
  // The next image is drawn afresh whatever its key.
  void invalidate() { valid_ = false; }
  bool isValid() const { return valid_; }
  const RowImageKey& key() const { return key_; }
  // The last image drawn, whatever key the row has now.
  const KImage& held() const { return image_; }
  // How often the row was drawn (tests and benchmarks).
  qint64 draws() const { return draws_; }

 private:
  RowImageKey key_;
  KImage image_;
  QImage pixels_;
  bool valid_ = false;
  qint64 draws_ = 0;
};

}  // namespace skylark
