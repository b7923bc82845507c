// The named images of the interface, drawn by our own code: each name is drawn once per pixel
// ratio and shared; every lookup hands out a new handle, so sizes and flips stay with their user.
#pragma once

#include <QHash>
#include <QMutex>
#include <QSizeF>
#include <QString>

#include <functional>

#include "platform/ui/KImage.h"

namespace skylark {

class KImageRegistry {
 public:
  using Painter = std::function<void(KCanvas&, QSizeF)>;

  static KImageRegistry& shared();

  // A handle on the named image at the pixel ratio; a null image for an unknown name.
  KImage imageNamed(const QString& name, double pixelRatio = 2.0);
  bool contains(const QString& name) const;
  // Adds or replaces a name: a drawing function and the size in points it draws for.
  void registerImage(const QString& name, QSizeF size, Painter painter);
  QStringList names() const;

 private:
  KImageRegistry();
  struct Entry {
    QSizeF size;
    Painter painter;
  };
  mutable QMutex mutex_;
  QHash<QString, Entry> entries_;
  QHash<QString, KImage> drawn_;  // keyed by name and pixel ratio
};

}  // namespace skylark
