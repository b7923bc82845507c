// What a row draws, copied from its message and its cell when the cell is bound or refreshed, and
// the per-draw circumstances (theme, preferences, selection, focus, hover): the drawing reads
// these values only, never the record, so a row paints the same however often it is asked.
#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

#include "platform/ui/KImage.h"

namespace skylark {

class LightModel;
class PreferenceModel;
class FolderModel;

// A folder as a chip or a triangle shows it.
struct RowFolder {
  QString cleanedName;
  QColor color;  // invalid while the folder has no colour yet
  qint64 uid = 0;  // the message's uid there (AllFolders only): negative while a placeholder
  bool operator==(const RowFolder&) const = default;
};

struct RowContent {
  // Sending states (the message's detail): 10 queued … 17 sent, 19 handed over unanswered.
  qint64 sendingStatus = 0;
  qint64 sendFailure = 0;  // the outbox's class of failure: 4, the server may have it
  bool sendAnswerLate = false;  // past the gate, the answer's first minute gone
  quint64 sendingProgress = 0;
  bool isLocal = false;     // a local draft or an outgoing message
  bool draftOnServer = false;  // a local draft whose copy is in the server's Drafts too
  bool isLocalSent = false;
  bool isFolderDraft = false, isFolderSpam = false, isFolderSent = false, isFolderImportant = false;
  bool isFolderStarred = false;
  bool isReplied = false, isForwarded = false;
  bool isFake = false;  // a placeholder waiting for its server uid
  bool isUnreadX = false;
  qint64 attachmentCount = 0;
  qint64 threadCountx = 0;
  qint64 xPriority = 0;
  qint64 localflags = 0;
  QString sender;        // GetSender
  QString getReceiverX;  // the recipients' text
  QString getDataStringX;
  QString subject;  // subjectString
  QString excerpt;  // excerptString
  QString avatarAddress;  // whose picture the row shows
  std::optional<QColor> memocolor;
  QList<RowFolder> folders;               // Folders, sorted by name (the chips)
  QList<RowFolder> foldersInOrder;        // Folders, in the record's order
  QList<RowFolder> allFolders;            // AllFolders, with the uids
  QList<RowFolder> otherFolders;          // FoldersFastWithoutSelected
  qint64 forwarded = 0;                   // the partial record's forward count
  std::optional<RowFolder> triangle;      // the first of FoldersFastForTriangle
  QList<RowFolder> foldersFast;           // FoldersFastt, in its own order (by name, descending)
  std::optional<QColor> accountColor;     // only when the account's colour choice is above 0
  KImage accountPicture;                  // the account's profileIcon (may be null)
  qint64 roundCornerIconx = 20;
  quint64 revision = 0;  // bumped by each bind and refresh: part of the row image's key

  // The sending-state tests of the record, over the copied status.
  bool isSending() const { return (sendingStatus >= 7 && sendingStatus <= 16) || sendingStatus == 19; }
  bool queuedForSending() const { return sendingStatus == 10; }
  bool waitingForSending() const { return sendingStatus == 11; }
  // The data is going out, or went out and the server's answer is awaited.
  bool isActivelySending() const { return sendingStatus == 12 || sendingStatus == 13 || awaitingAnswer(); }
  bool awaitingAnswer() const { return sendingStatus == 19 && sendFailure != 4; }
  bool isFailed() const { return sendingStatus == 14; }
  bool canceledForSending() const { return sendingStatus == 15; }
  bool offline() const { return sendingStatus == 16; }
  bool outcomeUnknown() const { return sendingStatus == 19 && sendFailure == 4; }

  // Copies what the row shows of the record; `selectedFolderCode` is the selected folder's.
  static RowContent of(LightModel& message, qint64 selectedFolderCode, const PreferenceModel* prefs);
  // Whose picture the row shows: the sender's, or the first recipient's in Sent and Drafts.
  static QString avatarAddressOf(LightModel& message, qint64 selectedFolderCode);
};

class IconProxy;

// The circumstances of one draw.
struct RowContext {
  qint64 theme = 6;
  bool selected = false;
  bool focused = false;      // the list holds the keyboard focus
  bool menuVisible = false;  // the hover buttons are revealed
  bool extendedLayout = false;
  qint64 folderCode = 0;  // the selected folder's standard code
  bool allInbox = false;  // the All Accounts scope is shown
  qint64 osVersion = 3;
  // Preferences, at their defaults.
  bool useProfileColor = true, showImages = true, profileImages = true, unreadHighlight = false,
       useThreads = true, useImportant = false, usePriority = false;
  quint64 preferenceRevision = 0;
  // A few row marks drawn as the themes always drew them, odd as they look: the upside-down
  // reply mark of the card theme, the dark theme's send word laid out past the row's edge, the
  // one-line theme's attachment mark under the state word's background.
  bool literalQuirks = true;
  // The senders' prepared pictures (owned by whoever made the list; null: the default picture).
  IconProxy* pictures = nullptr;

  // The preferences of the store (null: the defaults).
  void readPreferences(const PreferenceModel* prefs);
  bool operator==(const RowContext&) const = default;
};

}  // namespace skylark
