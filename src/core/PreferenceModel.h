// The application-wide preference store: about a hundred named values kept in memory, stored all
// together as the keyed archive "prefs" in General, read through typed getters and changed through
// setters that save at once and announce the change.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "core/LockedValue.h"
#include "core/LogPreferences.h"
#include "core/Logic.h"
#include "core/PreferenceKeys.h"
#include "platform/foundation/ArchiveReader.h"
#include "platform/foundation/ArchiveValue.h"
#include "platform/foundation/ArchiveWriter.h"
#include "platform/foundation/Error.h"

namespace skylark {

class DefaultClientHelper;
class SerialQueue;

struct PrefFont {
  QString family = QStringLiteral("Helvetica");
  double pointSize = 12;
  bool operator==(const PrefFont&) const = default;
};

// Notifications the setters post.
inline const QString kBaloonsVisibilityNotification = QStringLiteral("baloonsvisibility");
inline const QString kDownViewVisibilityNotification = QStringLiteral("downviewvisibility");
inline const QString kFilterViewVisibilityNotification = QStringLiteral("FILTERVIEWVISIBILITY");
inline const QString kSelectedMessageNotification = QStringLiteral("selectedMessage");
inline const QString kReloadBarViewNotification = QStringLiteral("reloadBarview");
inline const QString kZoomArrivedNotification = QStringLiteral("ZOOMArrived");
inline const QString kZoomWebViewVariableNotification = QStringLiteral("ZOOMWEBVIEWVARIABLE");
inline const QString kUnifiedAccountNotification = QStringLiteral("UNIFIEDACCOUNT");

// Getter name, key.
#define SKYLARK_PREF_FLAG_GETTERS(X)                                                              \
  X(PrefMoveInToDo, moveInToDo) X(PrefShowSpamInSearch, showSpamInSearch)                          \
  X(PrefShowTrashInSearch, showTrashInSearch) X(PrefUseWOT, showWOT)                               \
  X(PrefUseInvertedAddresses, useInvertedAddresses) X(PrefDirectionalSelection, directionalSelection) \
  X(PrefUseExtendedLog, useExtendedLog) X(PrefUseGesture, useGesture)                              \
  X(PrefUseSingleMessageInSearch, SingleMessageSearch) X(PrefUseArrangeFolder, useArrangeFolder)   \
  X(PrefUseUnreadHighlight, useUnreadHighlight) X(PrefUseInboxCount, useInboxCount)                \
  X(PrefUseRedo, useRedo) X(PrefUseRenderModeHTML, renderModeHTML)                                 \
  X(PrefUseRoundIcons, useRoundIcons) X(PrefUseAutoreadSent, useAutoreadSent)                      \
  X(PrefUseFolderIndentation, useFolderIndentation) X(PrefUseCapitalize, useCapitalize)            \
  X(PrefUseSpamSieve, useSpamSieve) X(PrefUseVibrancy, useVibrancy) X(PrefUseGAL, useGAL)          \
  X(PrefUseNotificationImages, showNotificationsImages) X(PrefUsePriority, usePriority)            \
  X(PrefUseReverseOrder, useReverseOrder) X(PrefUseBaloons, useBaloons)                            \
  X(PrefUseInlineQuote, useInlineQuote) X(PrefUseImportant, useImportant)                          \
  X(PrefUseExpandedQuote, useExpandQuote)                                                          \
  X(PrefUseShowStandardFoldersInLabels, useShowShowStandardFoldersInLabels)                        \
  X(PrefUseFolderSearch, useFolderSearch) X(PrefUseDownView, useDownView)                          \
  X(PrefUseFilterView, showFilterView) X(PrefUseAllAccounts, useAllInboxAccount)                   \
  X(PrefUseThreads, useThread) X(PrefUseCountAll, useCountAll)                                     \
  X(PrefUseInvertedConversation, useInvertedConversation) X(PrefUseSendAndArchive, useSendAndArchive) \
  X(PrefUseLogData, useLogData) X(PrefShowHidedFolders, showHidedFolders)                          \
  X(PrefUseShowFoldersInAllInbox, useShowFoldersInAllInbox) X(PrefUseCreateTodos, useTodos)        \
  X(PrefUseAutocorrection, useAutocorrection) X(PrefUseSmartInsert, useSmartInsert)                \
  X(PrefUseAutoUpdateThreads, AutoUpdateThreads) X(PrefUseTotalUnreadCount, useTotalUnreadCount)   \
  X(PrefUseInteractionSound, useInteractionSound) X(PrefShowImages, showImages)                    \
  X(PrefAccountBar, showAccountBar) X(PrefShowAllExpanded, showAllExpanded)                        \
  X(PrefProfileImages, showProfile) X(PrefUseProfileColor, useProfilecolor)                        \
  X(PrefNotifications, showNotifications) X(PrefAutoLoadImage, autoLoadImage)                      \
  X(PrefUseGmailShortCut, useGmailShortcut) X(PrefUseReplayAll, useReplayAll)                      \
  X(PrefUseInvertedArchive, useInvertArchive) X(PrefUseFullWidth, useFullWidth)                   \
  X(PrefUseFolderView, useFolderView) X(PrefUseExpandedComposer, useExpandedComposer)              \
  X(PrefUseShowDockIconNumber, showDockIconNumber) X(PrefUseTextOnly, useTextOnly)                 \
  X(PrefUseSyncContacts, syncContacts) X(PrefUseBodyView, useBodyView)                             \
  X(PrefUseSignatureDown, singaturePositionDown) X(PrefUseGPU, usegGpu)                            \
  X(PrefUseOpenLinkInBackground, openLinkInBackground) X(PrefUseHiContrast, useHiContrast)         \
  X(PrefShowAccountName, useShowAccountName) X(PrefUseAllInboxAccount, useAllInboxAccount)         \
  X(PrefUseSenderdate, useSenderDate) X(PrefUseThreadsInSentDraft, useThreadInSentAdnDraft)

#define SKYLARK_PREF_INTEGER_GETTERS(X)                                                            \
  X(PrefUseExtendedRecipients, extendedRecipients) X(PrefUseDataDetector, dataDetector)            \
  X(PrefRemoveDraft, removeDraft) X(PrefMarkOnClick, useMarkOnClick)                               \
  X(PrefNotificationAction, useNotificationAction) X(PrefQuote, quoteSelection)                    \
  X(PrefSendDelay, sendDelay) X(PrefFetchResources, fetchBunch)                                    \
  X(PrefUseImageCompressionType, imageCompressionType) X(PrefDockIconStatus, dockIconStatus)       \
  X(PrefUseSubjThreading, useSubjThreading) X(PrefUseSubjThreadingPreValue, subjectThreadingPreValue)

#define SKYLARK_PREF_FLOAT_GETTERS(X) X(PrefZoom, zoom) X(PrefUseImageCompression, imageCompression)

#define SKYLARK_PREF_STRING_GETTERS(X)                                                             \
  X(SavedSender, defualtSender) X(SavedSenderLastChance, defualtSenderLastChance)                  \
  X(SavedReplier, defualtReplier) X(SavedReplierLastChance, defualtReplierLastChance)              \
  X(SavedAccount, accountSaved) X(SavedExitSoundName, exitSoundName)

// Setters that set and save and do nothing else. Setter name, key.
#define SKYLARK_PREF_SAVE_FLAG_SETTERS(X)                                                          \
  X(SaveMoveInToDo, moveInToDo) X(SavePrefDirectioanlSelection, directionalSelection)             \
  X(SavePrefUseWhiteFolderList, whiteFolderList) X(SaveUseRedo, useRedo)                           \
  X(ShowUseInvertedAddresses, useInvertedAddresses) X(SaveUseVibrancy, useVibrancy)               \
  X(SavePrefUseInlineQuote, useInlineQuote) X(SavePrefUseWOT, showWOT)                             \
  X(SavePrefUseRenderModeHTML, renderModeHTML) X(SaveCreateTodos, useTodos) X(SavePrefGAL, useGAL) \
  X(SavePrefUseGesture, useGesture) X(SavePrefSmartInsert, useSmartInsert)                         \
  X(SavePrefUseAutoUpdateThreads, AutoUpdateThreads) X(SavePrefExpandedQuote, useExpandQuote)      \
  X(SaveUseGmailShortcut, useGmailShortcut) X(SavePrefUseAutoReadSent, useAutoreadSent)            \
  X(SaveUseShowStandardFoldersInLabels, useShowShowStandardFoldersInLabels)                        \
  X(SavePrefUseSingleMessageInSearch, SingleMessageSearch) X(SaveUseTextOnly, useTextOnly)         \
  X(SavePrefUseSyncContacts, syncContacts) X(SaveUseReplayAll, useReplayAll)                       \
  X(SavePrefUseThreads, useThread) X(SavePrefUseSignatureDown, singaturePositionDown)              \
  X(SavePrefUseGPU, usegGpu) X(SavePrefUseTotalUnreadCount, useTotalUnreadCount)                   \
  X(SaveUseExpandedComposer, useExpandedComposer) X(SaveUseSendAndArchive, useSendAndArchive)      \
  X(SaveUseInteractionSound, useInteractionSound)                                                  \
  X(SaveUseInvertedConversation, useInvertedConversation) X(ShowAllExpanded, showAllExpanded)      \
  X(SaveUseAutocorrection, useAutocorrection) X(SavePrefUseCapitalize, useCapitalize)              \
  X(SaveUseSenderdate, useSenderDate) X(SaveShowNotificationsImages, showNotificationsImages)

// Boolean arguments stored as the integer 0 or 1.
#define SKYLARK_PREF_SAVE_FLAG_AS_INTEGER_SETTERS(X) \
  X(SaveShowSpamInSearch, showSpamInSearch) X(SaveShowTrashInSearch, showTrashInSearch)

#define SKYLARK_PREF_SAVE_INTEGER_SETTERS(X)                                                       \
  X(SaveOpenLinkInBackGround, openLinkInBackground) X(SaveSendDelay, sendDelay)                    \
  X(SavePrefUseExtendedRecipients, extendedRecipients) X(SavePrefRemoveDraft, removeDraft)         \
  X(SaveUseMarkOnClick, useMarkOnClick) X(SavePrefUseNotificationAction, useNotificationAction)    \
  X(SaveUseQuote, quoteSelection) X(SaveFetchResources, fetchBunch)

#define SKYLARK_PREF_SAVE_STRING_SETTERS(X)                                                        \
  X(SaveCustomDownloadPath, customDownloadPath) X(SaveAccount, accountSaved)                       \
  X(SaveSender, defualtSender) X(SaveReplier, defualtReplier)                                      \
  X(SaveSenderLastChance, defualtSenderLastChance) X(SaveReplierLastChance, defualtReplierLastChance)

// Setters that save and then re-lay out the main window.
#define SKYLARK_PREF_LAYOUT_FLAG_SETTERS(X)                                                        \
  X(SaveUseInboxCount, useInboxCount) X(SavePrefUsePriority, usePriority)                          \
  X(SavePrefUseArrangeFolder, useArrangeFolder) X(SavePrefUseImportant, useImportant)              \
  X(SavePrefUseUnreadHighlight, useUnreadHighlight)                                                \
  X(SavePrefUseFolderIndentation, useFolderIndentation) X(SavePrefUseReverseOrder, useReverseOrder) \
  X(SavePrefUseHiContrast, useHiContrast) X(SavePrefUseFolderSearch, useFolderSearch)              \
  X(SavePrefUseCountAll, useCountAll) X(SaveUseShowFoldersInAllInbox, useShowFoldersInAllInbox)    \
  X(SaveUseAllInboxAccount, useAllInboxAccount) X(SaveUseUseFullWidth, useFullWidth)               \
  X(SavePrefUseProfileColor, useProfilecolor) X(ShowAvatar, showImages)                            \
  X(ShowProfileAvatar, showProfile) X(ShowColoredFolders, showColorTags)                           \
  X(ShowNotifications, showNotifications) X(ShowAutoLoadImage, autoLoadImage)                      \
  X(SaveUseFolderIcons, useShowFolderIcons) X(SaveUseShowAccountName, useShowAccountName)

// Integer arguments stored as a flag (any non-zero value is YES).
#define SKYLARK_PREF_LAYOUT_INTEGER_AS_FLAG_SETTERS(X) \
  X(SaveHidedFolders, showHidedFolders) X(SaveUseThreadsInSentDraft, useThreadInSentAdnDraft)

// Setters that save and then post a notification: setter, key, argument type, notification.
#define SKYLARK_PREF_NOTIFYING_SETTERS(X)                                           \
  X(SavePrefUseBaloons, useBaloons, bool, kBaloonsVisibilityNotification)            \
  X(SavePrefUseDownView, useDownView, bool, kDownViewVisibilityNotification)         \
  X(SavePrefFilterView, showFilterView, bool, kFilterViewVisibilityNotification)     \
  X(SavePrefUseDataDetectors, dataDetector, qint64, kSelectedMessageNotification)

class PreferenceModel : public LogPreferences, public Archivable, public std::enable_shared_from_this<PreferenceModel> {
 public:
  static inline const QString kArchiveName = QStringLiteral("prefs");
  static inline const QString kClassName = QStringLiteral("PreferenceModel");
  static constexpr double kZoomMin = 1.0;
  static constexpr double kZoomMax = 3.0;
  // The one machine whose graphics are too slow for the advanced drawing path.
  static inline const QString kSlowGpuModel = QStringLiteral("macbookpro6,2");

  // A store with every value unset.
  PreferenceModel();
  ~PreferenceModel() override;

  // ---- Loading, saving and quitting ----

  // Reads the archive (keeping aside a file that cannot be read), fills in defaults and derived
  // values, and returns the store; never null. Runs once, on the main thread, at start.
  static std::shared_ptr<PreferenceModel> LoadPrefs(std::shared_ptr<Logic> logic = Logic::sharedLogic());
  // Fills every unset value with its default and sets the derived and in-memory values.
  void InitializePref();
  // Writes the whole archive atomically on the store's queue and returns when it is written. A
  // failure is logged and returned; memory keeps the values and the next save writes them all.
  // It waits: for the quit and for callers off the main thread, never a block on the store's queue.
  Error SavePrefs();
  // What every setter calls: the values are copied at once, the archive is written later on the
  // store's queue (atomically: a new file renamed over the old, so a kill at any moment leaves one
  // whole archive), and any number of changes before that write cost one write of the newest
  // values. A failure is logged on the queue. Without a queue it writes at once.
  void SavePrefsSoon();
  // Waits until every save asked for so far is written; answers the last write's outcome.
  Error flushSaves();
  // The quit step: applies the pending subject-threading choice and saves.
  void ExitPreferences();
  // Gives the archive and move-to-Trash commands the Backspace keys that useInvertArchive chooses.
  void UpdateInvertArchive();

  QString archivePath() const;  // "prefs" in the General folder, computed afresh at every call
  // The archive's reading: the store, or an error for data that holds no store at all. Values of
  // the wrong kind or of classes we do not know are left unset; replacedKeys names them.
  struct Decoded {
    std::shared_ptr<PreferenceModel> prefs;
    Error error;
    QStringList replacedKeys;
  };
  static Decoded DecodeArchive(QByteArrayView bytes);

  // A shallow copy of the archived values; in-memory values stay unset, no defaults are filled in.
  std::shared_ptr<PreferenceModel> copy() const;

  // Archivable.
  QString archiveClassName() const override { return kClassName; }
  void encodeWithCoder(ArchiveWriter& coder) const override;
  static std::shared_ptr<PreferenceModel> initWithCoder(ArchiveReader& coder);

  // ---- Plain accessors: one value object each; they neither save nor announce ----

  ArchiveValue value(PrefKey key) const;
  void setValue(PrefKey key, ArchiveValue value);
  std::optional<PrefFont> font() const { return font_.get(); }
  void setFont(std::optional<PrefFont> font) { font_.set(std::move(font)); }
  std::shared_ptr<ThemeList> themeControllerx() const { return themes_.get(); }
  void setThemeControllerx(std::shared_ptr<ThemeList> themes) { themes_.set(std::move(themes)); }
  std::shared_ptr<SerialQueue> queue() const { return queue_.get(); }
  void setQueue(std::shared_ptr<SerialQueue> queue) { queue_.set(std::move(queue)); }

  // The context the store reports to; set by LoadPrefs.
  std::shared_ptr<Logic> logic() const { return logic_.lock(); }
  void setLogic(const std::shared_ptr<Logic>& logic) { logic_ = logic; }
  // How the default mail client is asked and changed (xdg-mime unless replaced).
  std::shared_ptr<DefaultClientHelper> defaultClientHelper() const;
  void setDefaultClientHelper(std::shared_ptr<DefaultClientHelper> helper) { clientHelper_.set(std::move(helper)); }

  // ---- The change notice ----

  // Every setter announces the key it set, on the main queue (at once when it runs there), so
  // controls bound to a key follow changes made anywhere: a menu, another pane, a script.
  using ChangeObserver = std::function<void(PrefKey key)>;
  quint64 addChangeObserver(ChangeObserver observer);
  void removeChangeObserver(quint64 id);

  // ---- Typed getters; unset reads as NO, 0, 0.0 or an empty string ----

#define SKYLARK_PREF_DECLARE(getter, key) bool getter() const;
  SKYLARK_PREF_FLAG_GETTERS(SKYLARK_PREF_DECLARE)
#undef SKYLARK_PREF_DECLARE
#define SKYLARK_PREF_DECLARE(getter, key) qint64 getter() const;
  SKYLARK_PREF_INTEGER_GETTERS(SKYLARK_PREF_DECLARE)
#undef SKYLARK_PREF_DECLARE
#define SKYLARK_PREF_DECLARE(getter, key) double getter() const;
  SKYLARK_PREF_FLOAT_GETTERS(SKYLARK_PREF_DECLARE)
#undef SKYLARK_PREF_DECLARE
#define SKYLARK_PREF_DECLARE(getter, key) QString getter() const;
  SKYLARK_PREF_STRING_GETTERS(SKYLARK_PREF_DECLARE)
#undef SKYLARK_PREF_DECLARE

  bool PrefUseWhiteFolderList() const { return false; }
  bool PrefColorTags() const { return true; }
  bool PrefShowFolderIcons() const { return false; }
  qint64 PrefUseComposerLayout() const { return 1; }
  qint64 Menu() const { return 2; }
  qint64 PrefBar() const;                   // 1 on old systems, else 0
  qint64 PrefFetchBunchForResources() const;  // 100 for fast start-up fetching, else 40
  // The attachment folder; fills in the user's Downloads folder when unset or empty (unsaved).
  QString PrefCustomDownloadPath();
  // Asks the desktop whether this program handles "mailto", on a worker (xdg-mime may take
  // seconds); the answer comes on the main queue. The stored defaultClient is not read.
  void PrefDefaultClient(std::function<void(bool isDefault)> answer) const;
  qint64 Theme() const;  // the theme code in force
  qint64 RoundedCornerIcon() const;

  // Change operations: they save at once.
  void ChangeTheme(qint64 themeCode);
  void ChangeSound(const QString& soundName);
  void ChangeExitSound(const QString& soundName);

  // ---- Setters: set, save, then make the change visible ----

#define SKYLARK_PREF_DECLARE(setter, key) void setter(bool value);
  SKYLARK_PREF_SAVE_FLAG_SETTERS(SKYLARK_PREF_DECLARE)
  SKYLARK_PREF_SAVE_FLAG_AS_INTEGER_SETTERS(SKYLARK_PREF_DECLARE)
  SKYLARK_PREF_LAYOUT_FLAG_SETTERS(SKYLARK_PREF_DECLARE)
#undef SKYLARK_PREF_DECLARE
#define SKYLARK_PREF_DECLARE(setter, key) void setter(qint64 value);
  SKYLARK_PREF_SAVE_INTEGER_SETTERS(SKYLARK_PREF_DECLARE)
  SKYLARK_PREF_LAYOUT_INTEGER_AS_FLAG_SETTERS(SKYLARK_PREF_DECLARE)
#undef SKYLARK_PREF_DECLARE
#define SKYLARK_PREF_DECLARE(setter, key) void setter(const QString& value);
  SKYLARK_PREF_SAVE_STRING_SETTERS(SKYLARK_PREF_DECLARE)
#undef SKYLARK_PREF_DECLARE
#define SKYLARK_PREF_DECLARE(setter, key, type, name) void setter(type value);
  SKYLARK_PREF_NOTIFYING_SETTERS(SKYLARK_PREF_DECLARE)
#undef SKYLARK_PREF_DECLARE

  void SaveUseLogData(bool value);  // in memory only, though it saves
  void SaveUseRoundIcons(bool value);
  void ShowViewAccountBar(bool value);
  void SaveUseFolderView(bool value);
  void SaveUseBodyView(bool value);  // ignored while the main window is in full screen
  void SaveUseBar(qint64 value);
  void SaveComposerType(qint64 value);
  void SaveUseZoom(double zoom);  // kept within [kZoomMin, kZoomMax]
  void SaveUseShowDockIconNumber(bool value);
  void SaveUseInvertArchive(bool value);
  void SavePrefUseComposerLayout(qint64 value);
  void SaveUseInteractionOnly(bool value);
  void SavePrefUseAllAccounts(bool value);
  void SavePrefExtendedLog(bool value);
  void SavePrefSpamSieve(bool value);
  void SaveDockIconStatus(qint64 value);
  // These do not save.
  void SaveUseImageCompression(double value);
  void SaveUseImageCompressionType(qint64 value);
  // The subject grouping for the next start: archived at once, in force from the next load.
  void SaveUseSubjThreadingPreValue(qint64 value);
  // Changes the desktop's default on a worker and stores nothing; `done` runs on the main queue.
  void SaveDefaultClient(bool value, std::function<void(Error)> done = {});
  // Zoom commands of the composer's editing view.
  void IncrementZoom();
  void DecrementZoom();
  void ResetZoom();
  // Shows the Dock icon and the status item as dockIconStatus says.
  void CheckDock();

  // ---- LogPreferences ----
  bool useLogData() const override { return PrefUseLogData(); }
  void setUseLogDataInMemory(bool value) override { setValue(PrefKey::useLogData, value); }
  qint64 bar() const override { return PrefBar(); }
  qint64 composerLayout() const override { return PrefUseComposerLayout(); }
  qint64 dockIconStatus() const override { return PrefDockIconStatus(); }
  bool accountBar() const override { return PrefAccountBar(); }
  bool folderView() const override { return PrefUseFolderView(); }
  bool bodyView() const override { return PrefUseBodyView(); }
  QString selectedThemeName() const override;

 private:
  void setFlag(PrefKey key, bool value) { setAnnounced(key, value); }
  void setInteger(PrefKey key, qint64 value) { setAnnounced(key, value); }
  // A setter's store: the value, then the change notice for its key.
  void setAnnounced(PrefKey key, ArchiveValue value);
  void announce(PrefKey key);
  // Where xdg-mime runs: never the main thread, never the archive's writer.
  std::shared_ptr<SerialQueue> clientQueue() const;
  void post(const QString& name);
  void changedThemeLayout();
  void refreshBar();
  qint64 osVersion() const;
  // The user's Downloads folder; "" when the system names none.
  static QString UserDownloadsFolder();

  mutable std::mutex mutex_;
  ArchiveValue values_[kPrefValueCount];
  LockedValue<std::optional<PrefFont>> font_;
  LockedValue<std::shared_ptr<ThemeList>> themes_;
  LockedValue<std::shared_ptr<SerialQueue>> queue_;
  LockedValue<std::shared_ptr<DefaultClientHelper>> clientHelper_;
  std::weak_ptr<Logic> logic_;
  mutable std::mutex observersMutex_;
  std::map<quint64, std::shared_ptr<ChangeObserver>> observers_;
  quint64 nextObserver_ = 1;
  mutable std::mutex clientQueueMutex_;
  mutable std::shared_ptr<SerialQueue> clientQueue_;
  // The newest snapshot not written yet, shared with the write queued for it.
  struct PendingSave;
  std::shared_ptr<PendingSave> pending_;
  // The theme tag the list has selected, copied into the values before a snapshot.
  void takeSelectedTheme();
};

}  // namespace skylark
