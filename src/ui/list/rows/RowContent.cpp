// Copying a record into what its row draws.
#include "ui/list/rows/RowContent.h"

#include <algorithm>
#include <atomic>

#include "core/Datex.h"
#include "core/PreferenceModel.h"
#include "model/AddressModel.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"

namespace skylark {

namespace {

// Fills the value a row is drawn from, so that painting need not go back to the record.
// RowContent::of reads the message, its folders, its account and the preferences in one pass and
// stamps the result from this counter, which every content shares. It starts at 0 and is raised
// before use, so the first filled content gets 1 and an unfilled one stays at 0.
// RowContext::readPreferences fills the per-draw side separately and does not touch the counter.
std::atomic<quint64> revisions{0};

RowFolder rowFolder(FolderModel& folder) { return {folder.cleanedName(), folder.colorx()}; }

// Sent, Drafts and the outgoing virtual folders show the first recipient's picture.
bool showsRecipient(qint64 code) { return code == 5 || code == 4 || code == 51 || code == 52 || code == 57; }

}  // namespace

// Gives an empty string when the person or the mail is missing. In the recipient folders the
// sender is no fallback: with code 51 and no recipients the answer is empty, even if the sender
// has an address.
QString RowContent::avatarAddressOf(LightModel& message, qint64 selectedFolderCode) {
  if (showsRecipient(selectedFolderCode)) {
    const auto to = message.to();
    return !to.isEmpty() && to.first() ? to.first()->mail().value_or(QString()) : QString();
  }
  const AddressPtr from = message.addr();
  return from ? from->mail().value_or(QString()) : QString();
}

RowContent RowContent::of(LightModel& message, qint64 selectedFolderCode, const PreferenceModel* prefs) {
  RowContent c;
  // Without a detail the three values stay 0 and false, for which all the sending tests answer
  // false.
  if (message.hasReal()) {
    const DetailPtr detail = message.extReal();
    c.sendingStatus = detail->sendingStatus.load();
    c.sendFailure = detail->sendFailure.load();
    c.sendAnswerLate = detail->sendAnswerLate.load();
  }
  c.sendingProgress = message.sendingProgress();
  c.isLocal = message.isLocal();
  // Must follow the copying of the status and isLocal, as isSending() reads the copied status.
  // With a uidDraft of 80, a local message at status 0 is marked and one at status 12 is not.
  if (c.isLocal && !c.isSending() && message.hasReal()) c.draftOnServer = message.extReal()->uidDraft.load() > 0;
  c.isLocalSent = message.isLocalSent();
  c.isFolderDraft = message.isFolderDraft();
  c.isFolderSpam = message.isFolderSpam();
  c.isFolderSent = message.isFolderSent();
  c.isFolderImportant = message.isFolderImportant();
  c.isFolderStarred = message.isFolderStarred();
  c.isReplied = message.isReplied();
  c.isForwarded = message.isForwarded();
  c.isFake = message.isFake();
  c.isUnreadX = message.isUnreadThread();
  c.attachmentCount = message.attachmentCount();
  c.threadCountx = message.threadCount();
  c.xPriority = message.xPriority();
  c.localflags = message.localflags();
  c.sender = message.GetSender();
  c.getReceiverX = message.GetReceiver();
  c.getDataStringX = Datex::sharedDate().CentralDate(message.senderDate());
  c.subject = message.subjectString();
  c.excerpt = message.excerptString();
  c.avatarAddress = avatarAddressOf(message, selectedFolderCode);
  c.memocolor = message.memoColor();
  for (const FolderPtr& folder : message.Folders())
    if (folder) c.folders.push_back(rowFolder(*folder));
  // Copied before the sort below, which would otherwise lose the record's order.
  c.foldersInOrder = c.folders;
  // QString's < compares character codes, so "Zoo" comes before "apple"; folders of equal name may
  // land in either order.
  std::sort(c.folders.begin(), c.folders.end(),
            [](const RowFolder& a, const RowFolder& b) { return a.cleanedName < b.cleanedName; });
  for (const FolderPtr& folder : message.FoldersFastt())
    if (folder) c.foldersFast.push_back(rowFolder(*folder));
  for (const FolderPtr& folder : message.AllFolders()) {
    if (!folder) continue;
    RowFolder f = rowFolder(*folder);
    f.uid = message.UidForFolderId(folder->rowid());
    c.allFolders.push_back(f);
  }
  for (const FolderPtr& folder : message.FoldersFastWithoutSelected())
    if (folder) c.otherFolders.push_back(rowFolder(*folder));
  c.forwarded = message.forwarded();
  // Tested from the outside in: a null list, an empty one or a null first folder leaves the
  // triangle unset.
  if (const auto marks = message.FoldersFastForTriangle(); marks && !marks->isEmpty() && marks->first())
    c.triangle = rowFolder(*marks->first());
  if (const AccountPtr account = message.acc()) {
    const QImage icon = account->profileIcon();
    if (!icon.isNull()) c.accountPicture = KImage(icon);
  }
  c.roundCornerIconx = prefs ? prefs->RoundedCornerIcon() : 20;
  // The increment is atomic, so two contents never share a number. Filling twice from an unchanged
  // message still gives two numbers, and so a fresh row image.
  c.revision = ++revisions;
  return c;
}

// With null, the fields keep what they hold, which is the defaults only on a fresh context.
// preferenceRevision is not set here.
void RowContext::readPreferences(const PreferenceModel* prefs) {
  if (!prefs) return;
  theme = prefs->Theme();
  useProfileColor = prefs->PrefUseProfileColor();
  showImages = prefs->PrefShowImages();
  profileImages = prefs->PrefProfileImages();
  unreadHighlight = prefs->PrefUseUnreadHighlight();
  useThreads = prefs->PrefUseThreads();
  useImportant = prefs->PrefUseImportant();
  usePriority = prefs->PrefUsePriority();
}

}  // namespace skylark
