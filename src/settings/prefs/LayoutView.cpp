// The Appearance pane.
#include "settings/prefs/LayoutView.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QIcon>
#include <QPixmap>

#include <algorithm>

#include "core/PreferenceModel.h"
#include "platform/ui/KCheckBox.h"
#include "platform/ui/KPopUpButton.h"
#include "settings/prefs/ThemeSampleRows.h"
#include "ui/appearance/ThemeController.h"

namespace skylark {

namespace {

QString tr(const char* english) { return QCoreApplication::translate("Preferences", english); }

using P = PreferenceModel;

}  // namespace

LayoutView::LayoutView(PrefsPorts ports) : PrefsPane(kSize, std::move(ports)) {
  const auto prefs = this->ports().prefs;
  auto flag = [&](const QString& title, PrefKey key, PrefBinding::ReadFlag read, PrefBinding::WriteFlag write, const char* event) {
    bind(PrefBinding::checkBox(addCheckBox(title), prefs, key, std::move(read), std::move(write), QString::fromLatin1(event), usage()));
  };
  addLabel(tr("Accounts:"));
  flag(tr("Show Account Description"), PrefKey::useShowAccountName, &P::PrefShowAccountName, &P::SaveUseShowAccountName,
       "LayoutPref_AccountName");
  flag(tr("Show Accounts Badge"), PrefKey::useBaloons, &P::PrefUseBaloons, &P::SavePrefUseBaloons, "LayoutPref_useBaloons");
  flag(tr("Show Unread or Count"), PrefKey::useInboxCount, &P::PrefUseInboxCount, &P::SaveUseInboxCount, "LayoutPref_useInboxCount");
  flag(tr("Show Badge in Dock"), PrefKey::showDockIconNumber, &P::PrefUseShowDockIconNumber, &P::SaveUseShowDockIconNumber,
       "LayoutPref_useBaloonsIcon");
  flag(tr("Sum Badge Counts in Dock"), PrefKey::useTotalUnreadCount, &P::PrefUseTotalUnreadCount, &P::SavePrefUseTotalUnreadCount,
       "LayoutPref_useAllCountBadge");
  addGap(8);
  addLabel(tr("Labels:"));
  flag(tr("Show Messages Count"), PrefKey::useCountAll, &P::PrefUseCountAll, &P::SavePrefUseCountAll, "LayoutPref_useAllCount");
  addGap(8);
  addLabel(tr("Messages List:"));
  buildThemes();
  flag(tr("Use Conversations"), PrefKey::useThread, &P::PrefUseThreads, &P::SavePrefUseThreads, "GeneralPref_ShowThreads");
  flag(tr("Conversations in Search Results"), PrefKey::SingleMessageSearch, &P::PrefUseSingleMessageInSearch,
       &P::SavePrefUseSingleMessageInSearch, "LayoutPref_useConversationSearch");
  flag(tr("Conversations In Sent and Draft Folders"), PrefKey::useThreadInSentAdnDraft, &P::PrefUseThreadsInSentDraft,
       [](P& p, bool on) { p.SaveUseThreadsInSentDraft(on ? 1 : 0); }, "GeneralPref_useThreadInsendDraft");
  flag(tr("Directional Selection"), PrefKey::directionalSelection, &P::PrefDirectionalSelection, &P::SavePrefDirectioanlSelection,
       "DirectionalPref_useGesture");
  // The grouping for the next start: the store archives it at once and applies it at the next load.
  flag(tr("Group by Subject (Requires restart)"), PrefKey::subjectThreadingPreValue,
       [](const P& p) { return p.PrefUseSubjThreadingPreValue() != 0; }, [](P& p, bool on) { p.SaveUseSubjThreadingPreValue(on ? 1 : 0); },
       "GeneralPref_useSubjectThread");
  bind(PrefBinding::popUpByTag(
      addTaggedPopUp(QStringLiteral("SortMenu"), {{tr("Sort by Sent Date (Restart)"), 1}, {tr("Sort by Received Date (Restart)"), 0}}), prefs,
      PrefKey::useSenderDate, [](const P& p) { return qint64(p.PrefUseSenderdate() ? 1 : 0); },
      [](P& p, qint64 tag) { p.SaveUseSenderdate(tag == 1); }, QStringLiteral("Advanced_ChangeSendDate"), usage()));
  addGap(8);
  addLabel(tr("Message Detail:"));
  flag(tr("Use Full Width Preview "), PrefKey::useFullWidth, &P::PrefUseFullWidth, &P::SaveUseUseFullWidth, "LayoutPref_UseFullWidth");
  flag(tr("Auto Update Conversations"), PrefKey::AutoUpdateThreads, &P::PrefUseAutoUpdateThreads, &P::SavePrefUseAutoUpdateThreads,
       "GeneralPref_useAutoUpdateThreads");
  flag(tr("Horizontal Quote"), PrefKey::useInlineQuote, &P::PrefUseInlineQuote, &P::SavePrefUseInlineQuote, "LayoutPref_useInlineQuote");
  flag(tr("Autoload Remote Images"), PrefKey::autoLoadImage, &P::PrefAutoLoadImage, &P::ShowAutoLoadImage,
       "GeneralPref_ChangeAutoLoadImages");
  flag(tr("Show Older Messages First"), PrefKey::useInvertedConversation, &P::PrefUseInvertedConversation,
       &P::SaveUseInvertedConversation, "GeneralPref_useInvertedConversation");
  flag(tr("Expand Conversations"), PrefKey::showAllExpanded, &P::PrefShowAllExpanded, &P::ShowAllExpanded, "GeneralPref_ShowAllExpanded");
  addHelpButton();
  addGap(8);
  addLabel(tr("Data Detector:"));
  bind(PrefBinding::popUpByTag(addTaggedPopUp(QStringLiteral("DetectorMenu"), {{tr("Links, Dates, Phone Numbers"), 0},
                                                                         {tr("Links, Dates"), 1},
                                                                         {tr("Links"), 2},
                                                                         {tr("None"), 3}}),
                               prefs, PrefKey::dataDetector, &P::PrefUseDataDetector, &P::SavePrefUseDataDetectors,
                               QStringLiteral("LayoutPref_ChangeDetectors"), usage()));
}

void LayoutView::buildThemes() {
  const auto prefs = ports().prefs;
  const auto controller = prefs ? std::dynamic_pointer_cast<ThemeController>(prefs->themeControllerx()) : nullptr;
  const QList<ThemeModel> themes = controller ? controller->themes() : ThemeController::Load();
  QList<KPopUpItem> items;
  for (const ThemeModel& t : themes) items << item(t.name, t.enumValuex, t.name);
  theme_ = addPopUp(QStringLiteral("ThemeMenu"), items, 340);
  // Each item shows its theme's sample row under the name.
  QComboBox* box = theme_->comboBox();
  double tallest = 0;
  for (const ThemeModel& t : themes) tallest = std::max(tallest, ThemeSampleRows::rowHeight(t.enumValuex));
  box->setIconSize(QSize(int(ThemeSampleRows::kWidth), int(tallest)));
  const double ratio = devicePixelRatioF();
  for (int i = 0; i < themes.size(); ++i) box->setItemIcon(i, QIcon(QPixmap::fromImage(ThemeSampleRows::image(themes[i].enumValuex, ratio))));
  // The closed button shows the name only; the open list shows every sample.
  box->setIconSize(QSize(int(ThemeSampleRows::kWidth), int(tallest)));
  bind(PrefBinding::popUpByTag(
      theme_, prefs, PrefKey::themeTag, [](const P& p) { return p.Theme(); }, [](P& p, qint64 tag) { p.ChangeTheme(tag); },
      QStringLiteral("LayoutPref_ChangeTheme"), usage()));
}

}  // namespace skylark
