// The Appearance pane.
#include "settings/prefs/LayoutView.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QScrollBar>
#include <QCoreApplication>

#include "core/Localized.h"
#include "core/PreferenceModel.h"
#include "platform/ui/KCheckBox.h"
#include "platform/ui/KPopUpButton.h"
#include "settings/prefs/ThemeSampleDelegate.h"
#include "settings/prefs/ThemeSampleRows.h"
#include "ui/appearance/ThemeController.h"

namespace skylark {

namespace {

using P = PreferenceModel;

}  // namespace

// Fills the pane in one pass: the constructor adds labels, check boxes and pop-ups in turn and
// binds each control to one preference as soon as it exists. After that the PrefBinding objects do
// the work, reading the store into the control and passing a user's choice to the setter and then
// to usage(). buildThemes() is called from the middle of the constructor so that the theme menu is
// added right after the "Messages List:" label. Moving a call therefore moves its control among
// the others.
LayoutView::LayoutView(PrefsPorts ports) : PrefsPane(kSize, std::move(ports)) {
  // The parameter has been moved into the base class, so the ports are read back through
  // this->ports(); the bare name would still mean the emptied parameter.
  const auto prefs = this->ports().prefs;
  // Capturing by reference is fine because the lambda is used only inside this constructor. What
  // must last longer, the two accessors and the event string, is handed to the binding. A member
  // pointer fits both accessor types, since std::function passes the model as the object it is
  // called on.
  auto flag = [&](const QString& title, PrefKey key, PrefBinding::ReadFlag read, PrefBinding::WriteFlag write, const char* event) {
    bind(PrefBinding::checkBox(addCheckBox(title), prefs, key, std::move(read), std::move(write), QString::fromLatin1(event), usage()));
  };
  addLabel(L("Accounts:"));
  flag(L("Show Account Description"), PrefKey::useShowAccountName, &P::PrefShowAccountName, &P::SaveUseShowAccountName,
       "LayoutPref_AccountName");
  flag(L("Show Accounts Badge"), PrefKey::useBaloons, &P::PrefUseBaloons, &P::SavePrefUseBaloons, "LayoutPref_useBaloons");
  flag(L("Show Unread or Count"), PrefKey::useInboxCount, &P::PrefUseInboxCount, &P::SaveUseInboxCount, "LayoutPref_useInboxCount");
  flag(L("Show Badge in Dock"), PrefKey::showDockIconNumber, &P::PrefUseShowDockIconNumber, &P::SaveUseShowDockIconNumber,
       "LayoutPref_useBaloonsIcon");
  flag(L("Sum Badge Counts in Dock"), PrefKey::useTotalUnreadCount, &P::PrefUseTotalUnreadCount, &P::SavePrefUseTotalUnreadCount,
       "LayoutPref_useAllCountBadge");
  addGap(8);
  addLabel(L("Labels:"));
  flag(L("Show Messages Count"), PrefKey::useCountAll, &P::PrefUseCountAll, &P::SavePrefUseCountAll, "LayoutPref_useAllCount");
  addGap(8);
  addLabel(L("Messages List:"));
  buildThemes();
  // The event string goes to usage() as it stands and plays no part in storing, so its prefix need
  // not match this pane or the key.
  flag(L("Use Conversations"), PrefKey::useThread, &P::PrefUseThreads, &P::SavePrefUseThreads, "GeneralPref_ShowThreads");
  flag(L("Conversations in Search Results"), PrefKey::SingleMessageSearch, &P::PrefUseSingleMessageInSearch,
       &P::SavePrefUseSingleMessageInSearch, "LayoutPref_useConversationSearch");
  // The setter is handed 1 or 0 in place of the box's bool.
  flag(L("Conversations In Sent and Draft Folders"), PrefKey::useThreadInSentAdnDraft, &P::PrefUseThreadsInSentDraft,
       [](P& p, bool on) { p.SaveUseThreadsInSentDraft(on ? 1 : 0); }, "GeneralPref_useThreadInsendDraft");
  flag(L("Directional Selection"), PrefKey::directionalSelection, &P::PrefDirectionalSelection, &P::SavePrefDirectioanlSelection,
       "DirectionalPref_useGesture");
  // The grouping for the next start: the store archives it at once and applies it at the next load.
  flag(L("Group by Subject (Requires restart)"), PrefKey::subjectThreadingPreValue,
       [](const P& p) { return p.PrefUseSubjThreadingPreValue() != 0; }, [](P& p, bool on) { p.SaveUseSubjThreadingPreValue(on ? 1 : 0); },
       "GeneralPref_useSubjectThread");
  // The tags stand for the bool: 1 is true, 0 is false. Choosing "Sort by Received Date" gives tag
  // 0, 0 == 1 is false, and false is stored; the reader then turns false back into 0 and finds the
  // same item. Matching goes by tag, so the order of the items is free.
  bind(PrefBinding::popUpByTag(
      addTaggedPopUp(QStringLiteral("SortMenu"), {{L("Sort by Sent Date (Restart)"), 1}, {L("Sort by Received Date (Restart)"), 0}}), prefs,
      PrefKey::useSenderDate, [](const P& p) { return qint64(p.PrefUseSenderdate() ? 1 : 0); },
      [](P& p, qint64 tag) { p.SaveUseSenderdate(tag == 1); }, QStringLiteral("Advanced_ChangeSendDate"), usage()));
  addGap(8);
  addLabel(L("Message Detail:"));
  flag(L("Use Full Width Preview "), PrefKey::useFullWidth, &P::PrefUseFullWidth, &P::SaveUseUseFullWidth, "LayoutPref_UseFullWidth");
  flag(L("Auto Update Conversations"), PrefKey::AutoUpdateThreads, &P::PrefUseAutoUpdateThreads, &P::SavePrefUseAutoUpdateThreads,
       "GeneralPref_useAutoUpdateThreads");
  flag(L("Horizontal Quote"), PrefKey::useInlineQuote, &P::PrefUseInlineQuote, &P::SavePrefUseInlineQuote, "LayoutPref_useInlineQuote");
  // ShowAutoLoadImage stands in the setter's place, as ShowAllExpanded does below: a click calls
  // it with the box's new state.
  flag(L("Autoload Remote Images"), PrefKey::autoLoadImage, &P::PrefAutoLoadImage, &P::ShowAutoLoadImage,
       "GeneralPref_ChangeAutoLoadImages");
  flag(L("Show Older Messages First"), PrefKey::useInvertedConversation, &P::PrefUseInvertedConversation,
       &P::SaveUseInvertedConversation, "GeneralPref_useInvertedConversation");
  flag(L("Expand Conversations"), PrefKey::showAllExpanded, &P::PrefShowAllExpanded, &P::ShowAllExpanded, "GeneralPref_ShowAllExpanded");
  addHelpButton();
  addGap(8);
  addLabel(L("Data Detector:"));
  // The tags are the numbers stored, so giving an item another tag changes what an already stored
  // choice means. A stored 2 selects "Links".
  bind(PrefBinding::popUpByTag(addTaggedPopUp(QStringLiteral("DetectorMenu"), {{L("Links, Dates, Phone Numbers"), 0},
                                                                         {L("Links, Dates"), 1},
                                                                         {L("Links"), 2},
                                                                         {L("None"), 3}}),
                               prefs, PrefKey::dataDetector, &P::PrefUseDataDetector, &P::SavePrefUseDataDetectors,
                               QStringLiteral("LayoutPref_ChangeDetectors"), usage()));
}

// Makes the theme menu from one list of themes, used twice in the same order: first for the items,
// then for their sample images. The binding comes last because it selects the current theme at
// once and needs the items to be there.
void LayoutView::buildThemes() {
  const auto prefs = ports().prefs;
  const auto controller = prefs ? std::dynamic_pointer_cast<ThemeController>(prefs->themeControllerx()) : nullptr;
  // Without a store, or when its controller is not a ThemeController, the list is loaded directly,
  // so the menu can be filled in those cases too.
  const QList<ThemeModel> themes = controller ? controller->themes() : ThemeController::Load();
  QList<KPopUpItem> items;
  // The theme's enumValuex becomes the item's tag, which is the value the binding below compares
  // and stores.
  for (const ThemeModel& t : themes) items << item(t.name, t.enumValuex, t.name);
  theme_ = addPopUp(QStringLiteral("ThemeMenu"), items, 340);
  // The open list shows each theme's sample row beside its name; the closed button the name only.
  QComboBox* box = theme_->comboBox();
  // A combo box does not take ownership of its delegate; having the box as parent is what deletes
  // it.
  box->setItemDelegate(new ThemeSampleDelegate(box));
  // The open list is as wide as a sample and its name, however narrow the button.
  box->view()->setMinimumWidth(ThemeSampleDelegate::kItemWidth + box->view()->verticalScrollBar()->sizeHint().width());
  // Read once, when the menu is made: the samples are drawn for this ratio and kept as item data.
  const double ratio = devicePixelRatioF();
  for (int i = 0; i < themes.size(); ++i)
    box->setItemData(i, ThemeSampleRows::image(themes[i].enumValuex, ratio), ThemeSampleDelegate::kSampleRole);
  // The tag goes to ChangeTheme() unchanged. With no store the menu still lists the themes, but
  // selects none and ignores choices.
  bind(PrefBinding::popUpByTag(
      theme_, prefs, PrefKey::themeTag, [](const P& p) { return p.Theme(); }, [](P& p, qint64 tag) { p.ChangeTheme(tag); },
      QStringLiteral("LayoutPref_ChangeTheme"), usage()));
}

}  // namespace skylark
