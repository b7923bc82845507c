// The seven flag items in menu order.
#include "platform/ui/FlagsMenu.h"

#include "core/ImageCache.h"
#include "platform/ui/KResponder.h"

namespace skylark {

// Builds one new item per row of a fixed title-and-tag table, so the order of the rows is the
// order of the menu; the items share one target and action, and their represented objects tell the
// choices apart.
QList<KMenuItem*> FlagsMenu(const std::any& messages, std::shared_ptr<KActionTarget> target, QObject* parent) {
  struct Flag {
    const char* title;
    qint64 tag;
  };
  static constexpr Flag kFlags[] = {{"Red", 1},  {"Yellow", 2}, {"Orange", 3}, {"Purple", 4},
                                    {"Blue", 5}, {"Green", 6},  {"None", 0}};
  QList<KMenuItem*> items;
  for (const Flag& f : kFlags) {
    auto* item = new KMenuItem(QString::fromLatin1(f.title), parent);
    item->setTag(f.tag);
    item->setEnabled(true);
    item->setKeyEquivalent(QString());
    // The tag doubles as the image key, so None asks for flag 0.
    item->setImage(ImageCache::sharedImageCache().imageForflag(f.tag));
    item->setRepresentedObject(FlagsMenuChoice{messages, f.tag});
    item->setTarget(target);
    item->setAction(kFlagCallAction);
    items << item;
  }
  return items;
}

}  // namespace skylark
