// A control bound to a preference key.
#include "settings/prefs/PrefBinding.h"

#include "core/PreferenceModel.h"
#include "platform/ui/KCheckBox.h"
#include "platform/ui/KPopUpButton.h"

namespace skylark {

// Ties a control to a stored value in both directions. Each factory sets show_, which copies the
// store's value into the control, then gives the control an action that writes the user's choice
// back, and calls observe() last. The actions hold the store and setter themselves, not the
// binding, while the observer does use the binding and is removed in the destructor.
PrefBinding::PrefBinding(std::shared_ptr<PreferenceModel> prefs, PrefKey key) : prefs_(std::move(prefs)), key_(key) {}

PrefBinding::~PrefBinding() {
  // An id of 0 means that nothing was registered, as when there is no store.
  if (prefs_ && observer_) prefs_->removeChangeObserver(observer_);
}

void PrefBinding::refresh() {
  if (show_) show_();
}

void PrefBinding::observe() {
  refresh();
  if (!prefs_) return;
  // The notice comes on the main thread, where the control lives; the binding stops observing
  // before it goes.
  observer_ = prefs_->addChangeObserver([this](PrefKey changed) {
    // The notice names the key that changed; other keys are passed over.
    if (changed == key_) refresh();
  });
}

std::unique_ptr<PrefBinding> PrefBinding::checkBox(KCheckBox* box, std::shared_ptr<PreferenceModel> prefs, PrefKey key,
                                                   ReadFlag read, WriteFlag write, QString event, Usage usage) {
  // The constructor is private, so std::make_unique cannot call it.
  std::unique_ptr<PrefBinding> b(new PrefBinding(prefs, key));
  // The control may be deleted before the binding; show_ then does nothing.
  QPointer<KCheckBox> control(box);
  b->show_ = [control, prefs, read] {
    if (control && prefs) control->setState(read(*prefs) ? kOnState : kOffState);
  };
  box->setActionBlock([prefs, write, event, usage](KButton* sender) {
    if (!prefs) return;
    write(*prefs, sender->state() == kOnState);
    if (usage && !event.isEmpty()) usage(event);
  });
  // Last, because observe() runs show_ at once.
  b->observe();
  return b;
}

std::unique_ptr<PrefBinding> PrefBinding::popUpByTag(KPopUpButton* popUp, std::shared_ptr<PreferenceModel> prefs, PrefKey key,
                                                     ReadInteger read, WriteInteger write, QString event, Usage usage) {
  std::unique_ptr<PrefBinding> b(new PrefBinding(prefs, key));
  QPointer<KPopUpButton> control(popUp);
  b->show_ = [control, prefs, read] {
    if (!control || !prefs) return;
    // Clearing the selection keeps the previous item from standing for an unknown value: with tags
    // 0 to 3 and a stored 7, nothing is selected.
    if (!control->selectItemWithTag(read(*prefs))) control->selectItemAtIndex(-1);
  };
  popUp->setAction([prefs, write, event, usage](KPopUpButton* sender) {
    const KPopUpItem* item = sender->selectedItem();
    // With no item selected there is no tag to write, so the stored value stays.
    if (!prefs || !item) return;
    write(*prefs, item->tag);
    if (usage && !event.isEmpty()) usage(event);
  });
  b->observe();
  return b;
}

std::unique_ptr<PrefBinding> PrefBinding::popUpByString(KPopUpButton* popUp, std::shared_ptr<PreferenceModel> prefs, PrefKey key,
                                                        ReadString read, WriteString write, int fallback, QString event,
                                                        Usage usage) {
  std::unique_ptr<PrefBinding> b(new PrefBinding(prefs, key));
  QPointer<KPopUpButton> control(popUp);
  b->show_ = [control, prefs, read, fallback] {
    if (!control || !prefs) return;
    const QString stored = read(*prefs);
    const QList<KPopUpItem> items = control->items();
    for (int i = 0; i < items.size(); ++i) {
      // The first match wins if two items carry the same string.
      if (items[i].representedObject.toString() == stored) {
        control->selectItemAtIndex(i);
        return;
      }
    }
    // This changes the display only; nothing is written here.
    control->selectItemAtIndex(fallback);
  };
  popUp->setAction([prefs, write, event, usage](KPopUpButton* sender) {
    const KPopUpItem* item = sender->selectedItem();
    if (!prefs || !item) return;
    write(*prefs, item->representedObject.toString());
    if (usage && !event.isEmpty()) usage(event);
  });
  b->observe();
  return b;
}

}  // namespace skylark
