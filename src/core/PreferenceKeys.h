// The preference store's key table: every archived value in the order the archive writes it, with
// its kind and its default, and the values kept only in memory.
#pragma once

#include <QString>

#include "platform/foundation/ArchiveValue.h"

namespace skylark {

// X(field, kind, default). `kNoDefault` values stay unset unless loading derives them.
// The field useInboxCount is archived under "useInboxCountx" (see prefArchiveKey).
// subjectThreadingPreValue, the subject grouping chosen for the next start, is archived as soon as
// it is chosen: kept only in memory until a clean quit, a crash or a logout would lose it.
// autoLoadImage is off for a new installation: remote images and style sheets tell their sender
// when and where mail is read. An archive holds every key, so a stored choice stays as it was.
#define SKYLARK_PREFERENCE_KEYS(X)                                   \
  X(showNotifications, Flag, true)                                    \
  X(showImages, Flag, true)                                           \
  X(updateTime, Integer, qint64(300))                                 \
  X(zoom, Float, 1.0f)                                                \
  X(themeTag, Integer, qint64(6))                                     \
  X(showProfile, Flag, true)                                          \
  X(showColorTags, Flag, false)                                       \
  X(accountSaved, String, QStringLiteral(""))                         \
  X(autoLoadImage, Flag, false)                                       \
  X(defaultClient, Flag, false)                                       \
  X(soundName, String, QStringLiteral("notif2.wav"))                  \
  X(showAccountBar, Flag, true)                                       \
  X(useGmailShortcut, Flag, true)                                     \
  X(useReplayAll, Flag, false)                                        \
  X(useInvertArchive, Flag, false)                                    \
  X(showAllExpanded, Flag, false)                                     \
  X(useFolderView, Flag, true)                                        \
  X(useBodyView, Flag, true)                                          \
  X(useMarkOnClick, Integer, qint64(0))                               \
  X(useShowFolderIcons, Flag, false)                                  \
  X(useShowAccountName, Flag, false)                                  \
  X(dockIconStatus, Integer, qint64(0))                               \
  X(interactionOnly, Flag, false)                                     \
  X(exitSoundName, String, QStringLiteral("sent.aif"))                \
  X(useFullWidth, Flag, false)                                        \
  X(showHidedFolders, Flag, false)                                    \
  X(useAutocorrection, Flag, true)                                    \
  X(useTextOnly, Flag, false)                                         \
  X(useExpandedComposer, Flag, false)                                 \
  X(useSendAndArchive, Flag, true)                                    \
  X(useInvertedConversation, Flag, false)                             \
  X(useCountAll, Flag, false)                                         \
  X(useThread, Flag, true)                                            \
  X(useInteractionSound, Flag, true)                                  \
  X(useTotalUnreadCount, Flag, true)                                  \
  X(useComposerLayout, Integer, qint64(1))                            \
  X(fetchBunch, Integer, qint64(0))                                   \
  X(barSelection, Integer, qint64(1))                                 \
  X(quoteSelection, Integer, qint64(0))                               \
  X(showFilterView, Flag, false)                                      \
  X(useDownView, Flag, true)                                          \
  X(useFolderSearch, Flag, false)                                     \
  X(useImportant, Flag, false)                                        \
  X(usePriority, Flag, false)                                         \
  X(useBaloons, Flag, true)                                           \
  X(useProfilecolor, Flag, true)                                      \
  X(useAutoreadSent, Flag, true)                                      \
  X(useFolderIndentation, Flag, true)                                 \
  X(useNotificationAction, Integer, qint64(0))                        \
  X(syncContacts, Flag, true)                                         \
  X(useSenderDate, Flag, false)                                       \
  X(useSubjThreading, Flag, false)                                    \
  X(useRedo, Flag, true)                                              \
  X(useThreadInSentAdnDraft, Flag, true)                              \
  X(imageCompressionType, Integer, 0.0f)                              \
  X(imageCompression, Float, 0.0f)                                    \
  X(sendDelay, Integer, qint64(0))                                    \
  X(usegGpu, Flag, true)                                              \
  X(singaturePositionDown, Flag, false)                               \
  X(showDockIconNumber, Flag, true)                                   \
  X(useTodos, Flag, true)                                             \
  X(useRoundIcons, Flag, true)                                        \
  X(useInboxCount, Flag, false)                                       \
  X(openLinkInBackground, Flag, false)                                \
  X(useSmartInsert, Flag, true)                                       \
  X(useUnreadHighlight, Flag, false)                                  \
  X(SingleMessageSearch, Flag, true)                                  \
  X(AutoUpdateThreads, Flag, false)                                   \
  X(useHiContrast, Flag, false)                                       \
  X(extendedRecipients, Integer, qint64(0))                           \
  X(useReverseOrder, Flag, false)                                     \
  X(useGesture, Flag, true)                                           \
  X(useExpandQuote, Flag, false)                                      \
  X(useSpamSieve, Flag, false)                                        \
  X(useVibrancy, Flag, kNoDefault)                                    \
  X(useGAL, Flag, false)                                              \
  X(customDownloadPath, String, kNoDefault)                           \
  X(showNotificationsImages, Flag, true)                              \
  X(useArrangeFolder, Flag, true)                                     \
  X(useInvertedAddresses, Flag, kNoDefault)                           \
  X(defualtSender, String, QStringLiteral(""))                        \
  X(defualtReplier, String, QStringLiteral(""))                       \
  X(defualtSenderLastChance, String, QStringLiteral(""))              \
  X(defualtReplierLastChance, String, QStringLiteral(""))             \
  X(useAllInboxAccount, Flag, true)                                   \
  X(useShowFoldersInAllInbox, Flag, true)                             \
  X(useShowShowStandardFoldersInLabels, Flag, false)                  \
  X(directionalSelection, Flag, false)                                \
  X(removeDraft, Integer, qint64(0))                                  \
  X(useExtendedLog, Flag, false)                                      \
  X(showSpamInSearch, Flag, false)                                    \
  X(showTrashInSearch, Flag, false)                                   \
  X(showWOT, Flag, kNoDefault)                                        \
  X(whiteFolderList, Flag, false)                                     \
  X(renderModeHTML, Flag, true)                                       \
  X(dataDetector, Integer, qint64(0))                                 \
  X(moveInToDo, Flag, false)                                          \
  X(useInlineQuote, Flag, false)                                      \
  X(useCapitalize, Flag, true)                                        \
  X(subjectThreadingPreValue, Flag, kNoDefault)

// Values that live only in memory (besides the font, the theme list and the store's queue).
#define SKYLARK_PREFERENCE_MEMORY_KEYS(X) \
  X(menuTag, Integer, qint64(4))          \
  X(useLogData, Flag, true)               \
  X(vibrancyAlpha, Integer, qint64(0))

enum class PrefKey : int {
#define SKYLARK_PREF_ENUM(field, kind, def) field,
  SKYLARK_PREFERENCE_KEYS(SKYLARK_PREF_ENUM) SKYLARK_PREFERENCE_MEMORY_KEYS(SKYLARK_PREF_ENUM)
#undef SKYLARK_PREF_ENUM
};

inline constexpr int kArchivedPrefCount = int(PrefKey::menuTag);
inline constexpr int kPrefValueCount = int(PrefKey::vibrancyAlpha) + 1;
static_assert(kArchivedPrefCount == 100, "the archive holds 100 values");

// How a value is written and read: flags and integers accept any number on reading.
enum class PrefKind { Flag, Integer, Float, String };

struct PrefKeyInfo {
  PrefKey key;
  const char* field;
  PrefKind kind;
  bool hasDefault;
  ArchiveValue defaultValue;
};

// Every value, archived ones first and in archive order.
const PrefKeyInfo& prefKeyInfo(PrefKey key);
// The name the archive stores the value under.
QString prefArchiveKey(PrefKey key);
inline bool isArchivedPref(PrefKey key) { return int(key) < kArchivedPrefCount; }

}  // namespace skylark
