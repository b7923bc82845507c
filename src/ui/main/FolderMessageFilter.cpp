// The quick-filter bar's buttons and their filters.
#include "ui/main/FolderMessageFilter.h"

#include "core/ImageCache.h"
#include "platform/ui/FlagsMenu.h"
#include "platform/ui/KImageRegistry.h"
#include "platform/ui/KMenu.h"
#include "ui/appearance/Colors.h"
#include "ui/appearance/DropButton.h"
#include "ui/appearance/SwitchButton.h"
#include "ui/main/BarImages.h"
#include "ui/main/BarPorts.h"
#include "core/LogController.h"

#include <QCoreApplication>

#include <cmath>

namespace skylark {

namespace {

// Builds a row of buttons from one table and ties each to its filter by tag. A flipped toggle or a
// chosen flag goes out through setQuickFilter as a tag and a value; the resulting state comes back
// through quickFilters, and SelectedMessage puts it on the buttons. No copy of the filter state is
// kept here beyond what the buttons show. Table order matters, because each button is placed from
// the one before it.
QString localized(const char* english) { return QCoreApplication::translate("FolderMessageFilter", english); }

KImage named(const char* name) { return KImageRegistry::shared().imageNamed(QString::fromLatin1(name)); }

// The tag is the filter number given to setQuickFilter and also picks the member pointer in the
// constructor. The gap is the space after the previous button.
struct ButtonSpec {
  qint64 tag;
  double gap;
  const char* image;
  const char* alternate;
  const char* tooltip;
};
// Unread, Starred, Attachment, Conversations, flag colour, sender scope.
const ButtonSpec kButtons[] = {
    {1, 0, "f_unread_pro", "f_unread_pro", "Show Unread Messages"},
    {2, 7, "f_starred_pro", "f_starred_pressed", "Show Starred Messages"},
    {3, 5, "f_attachment_pro", "f_attachment_pressed", "Show messages with Attachment"},
    {4, 5, "f_conversation_pro", "f_conversation_pressed", "Show Conversations"},
    {7, 6, "f_flags_pro", "f_flags_pressed", "Filter by flag color"},
    {6, 5, "f_scope_pro", "f_scope_pressed", "Show all Messages of this sender"},
};

}  // namespace

FolderMessageFilter::FolderMessageFilter(const QRectF& frame, std::shared_ptr<BarPorts> ports)
    : FlippedView(frame), ports_(std::move(ports)) {
  setAutoresizingMask(kViewNotSizable);  // the window bar places it
  RegisterBarImages();
  const Colors& colors = Colors::sharedColors();
  const bool listExists = ports_->hasMessageList();
  double x = 3;
  for (const ButtonSpec& b : kButtons) {
    // Starts from the previous button's right edge, rounded down to a whole point. Unread spans 3
    // to 21, so Starred starts at floor(31) - 10 + 7 = 28; the last button ends at 139, inside
    // kWidth. The first entry's gap of 0 keeps back() from being called on an empty list.
    if (b.gap > 0) x = std::floor(btns_.back()->frame().right() + 10) - 10 + b.gap;
    const QRectF f(x, b.tag == 6 ? 10 : 11, 18, 18);
    const KImage image = named(b.image).tinted(colors.darkGray());
    const KImage alternate = named(b.alternate).tinted(colors.sending());
    KButton* button;
    // This filter takes one of several values, so its button opens a menu instead of flipping
    // between on and off.
    if (b.tag == 7) {
      flag_ = new DropButton(f, image, this);
      flag_->setAlternateImage(alternate);
      flag_->setActionBlock([this](KButton*) { ShowFlags(); });
      button = flag_;
    } else {
      auto* toggle = new SwitchButton(f, image, alternate, this);
      toggle->setActionBlock([this](KButton* sender) { ClickAll(sender); });
      button = toggle;
      switch (b.tag) {
        case 1: unread_ = toggle; break;
        case 2: flagged_ = toggle; break;
        case 3: attach_ = toggle; break;
        case 4: thread_ = toggle; break;
        case 6: addr_ = toggle; break;
      }
    }
    button->setTag(b.tag);
    button->setState(kOffState);
    button->setToolTip(listExists ? localized(b.tooltip) : localized(b.tooltip) + QStringLiteral(" — ") + localized("not available yet"));
    button->setEnabled(listExists);
    btns_ << button;
  }
}

FolderMessageFilter::~FolderMessageFilter() = default;

// The button's present state is taken as the new value, so it must have flipped before this runs.
void FolderMessageFilter::ClickAll(KButton* sender) {
  if (!sender) return;
  const qint64 on = sender->state() == kOnState ? 1 : 0;
  static const char* events[] = {nullptr, "MessageFilterUnread", "MessageFilterStarred", "MessageFilterAttach",
                                 "MessageFilterConvers"};
  const qint64 tag = sender->tag();
  ports_->setQuickFilter(tag, on);
  // Tags 1 to 4 are tracked when switched on and when switched off, tag 6 only when switched on.
  // Tags index the array directly, which is why its entry 0 is null.
  const char* event = tag >= 1 && tag <= 4 ? events[tag] : (tag == 6 && on ? "MessageFilterScope" : nullptr);
  if (event) LogController::sharedcontroller().TrackEventVersionActionInteraction(QString::fromLatin1(event));
}

void FolderMessageFilter::ShowFlags() {
  auto* menu = new KMenu(QStringLiteral("flag_Menu"));
  for (KMenuItem* item : FlagsMenu(std::any(), nullptr, menu)) {
    // The items are made with a null target, so the choice arrives through this block, with the
    // flag number in the item's tag.
    item->setBlock([this](KMenuItem* chosen) { Flag(*chosen); });
    menu->addItem(item);
  }
  menu->setMenuDidClose([](KMenu* m) { m->deleteLater(); });
  flag_->Show(menu);
}

// A tag above 0 shows that flag's image, while 0 or less brings back the plain one. The on or off
// state is not set here; SelectedMessage derives it from the list's flag value.
void FolderMessageFilter::Flag(const KMenuItem& item) {
  ports_->setQuickFilter(7, item.tag());
  if (item.tag() > 0) {
    flag_->setImage(KImage(ImageCache::sharedImageCache().imageForflag(item.tag())));
  } else {
    flag_->setImage(named("f_flags"));
  }
}

void FolderMessageFilter::SelectedMessage() {
  const QuickFilterState s = ports_->quickFilters();
  unread_->setState(s.unread == 1 ? kOnState : kOffState);
  flagged_->setState(s.flagged == 1 ? kOnState : kOffState);
  attach_->setState(s.attach == 1 ? kOnState : kOffState);
  thread_->setState(s.thread == 1 ? kOnState : kOffState);
  flag_->setState(s.flag > 0 ? kOnState : kOffState);
  // Without a list the constructor left the sender button disabled, and the code below could
  // enable it.
  if (!ports_->hasMessageList()) return;
  // An active sender filter keeps its button enabled whatever is selected, so it can be switched
  // off. Otherwise exactly one selected message is needed: with two selected and addrFromId 0, the
  // button goes off and is disabled.
  if (s.addrFromId != 0) {
    addr_->setEnabled(true);
    addr_->setState(kOnState);
  } else if (s.selectedCount == 1) {
    addr_->setEnabled(true);
  } else {
    addr_->setState(kOffState);
    addr_->setEnabled(false);
  }
}

void FolderMessageFilter::setWindowKey(bool key) {
  // Dims the buttons and not the bar itself, whose own alpha is what the show and hide fades
  // animate.
  for (KButton* b : btns_) b->setAlphaValue(key ? 1 : 0.4);
}

}  // namespace skylark
