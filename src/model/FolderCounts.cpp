// A folder's message and unread counts with the conversation rule, the All Accounts sums, the
// count texts with their "FolderUnreadChanged" notice, and the folder's colour.
#include "model/FolderModel.h"

#include <QSet>

#include "model/LightModel.h"
#include "platform/foundation/MainQueue.h"

namespace skylark {

namespace {

QString countText(qint64 n) { return n >= 1 ? QString::number(n) : QString(); }

// Whether conversations are counted in a folder of this code.
bool countsConversations(qint64 code, FolderServices& services) {
  if (!services.PrefUseThreads()) return false;
  if (code == kFolderSearch && !services.PrefUseSingleMessageInSearch()) return false;
  if ((code == kFolderDrafts || code == kFolderSentMail) && !services.PrefUseThreadsInSentDraft()) return false;
  return true;
}

}  // namespace

void FolderModel::postUnreadChanged() {
  NotificationCenter::defaultCenter().post(Notification(kFolderUnreadChanged, shared_from_this()));
}

void FolderModel::AssignUnreadName(const QString& text) { assignText(unreadName_, text); }

void FolderModel::AssignCountName(const QString& text) { assignText(countName_, text); }

// Stores a count text; a changed text is announced once, after the lock.
void FolderModel::assignText(LockedValue<QString>& stored, const QString& text) {
  bool changed = false;
  {
    std::lock_guard guard(countsMutex_);
    if (stored.get() != text) {
      stored.set(text);
      changed = true;
    }
  }
  if (changed) postUnreadChanged();
}

void FolderModel::setUnreadLocked(qint64 value, bool* changed) {
  unreadCount_ = value;
  const QString text = countText(value);
  if (unreadName_.get() != text) {
    unreadName_.set(text);
    *changed = true;
  }
}

QString FolderModel::unreadOrCountName() const {
  return FolderServices::shared()->PrefUseInboxCount() ? countName() : unreadName();
}

void FolderModel::UpdateUnread() {
  auto services = FolderServices::shared();
  const qint64 code = standardFolderid();
  const bool threads = countsConversations(code, *services);
  const Records messages = Messages();
  const Ptr self = shared_from_this();

  const auto account = acc();
  // A server copy a local draft stands in for is one row of the list: the draft's.
  const FolderServices::LocalDrafts drafts = code == kFolderDrafts ? services->LocalDraftsOf(account) : FolderServices::LocalDrafts{};
  const qint64 own = rowid();

  qint64 total = 0;
  qint64 unread = 0;
  if (code == kFolderTrash || code == kFolderSpam || code == kFolderSentMail) {
    total = messages.size();
  } else {
    QSet<qint64> seenThreads;
    QSet<qint64> unreadThreads;
    for (const Record& m : messages) {
      if (!m || m->isTrash() || m->isSpam()) continue;
      if (!drafts.uidsInDrafts.isEmpty() && drafts.uidsInDrafts.contains(m->UidForFolderId(own))) continue;
      // Unread as this folder sees it (for an aggregate folder, the message's own folder of the
      // code), never as the window's selection sees it: with nothing selected counts still work.
      const bool isUnread = m->isUnread(self);
      const qint64 thread = m->threadid();
      if (threads && thread > 0) {
        if (!seenThreads.contains(thread)) {
          seenThreads.insert(thread);
          ++total;
        }
        if (isUnread && !unreadThreads.contains(thread)) {
          unreadThreads.insert(thread);
          ++unread;
        }
      } else {
        ++total;
        if (isUnread) ++unread;
      }
    }
  }
  total += drafts.count;
  if (code == kFolderSentMail) total += services->LocalSentCount(account);

  bool changed = false;
  {
    std::lock_guard guard(countsMutex_);
    setUnreadLocked(unread, &changed);
  }
  if (changed) postUnreadChanged();
  UpdateLocalCount(messages.size());
  count_ = total;
  AssignCountName(countText(total));

  if (code != 0) {
    if (auto all = services->GetSpecialAllAccount()) {
      if (auto folder = all->GetStandardFolder(code)) folder->UpdateUnreadAll();
    }
  }
  services->Dock();
}

void FolderModel::UpdateUnreadDiff(qint64 difference) {
  bool changed = false;
  {
    // The read, the sum and the text are one step, so concurrent marks never lose a change and
    // a count never goes below 0 (marking read what a recount already took off).
    std::lock_guard guard(countsMutex_);
    const qint64 next = std::max<qint64>(0, unreadCount_ + difference);
    setUnreadLocked(next, &changed);
  }
  if (changed) postUnreadChanged();
  auto services = FolderServices::shared();
  if (const qint64 code = standardFolderid(); code != 0) {
    if (auto all = services->GetSpecialAllAccount()) {
      if (auto folder = all->GetStandardFolder(code)) folder->UpdateUnreadAll();
    }
  }
  services->Dock();
}

void FolderModel::UpdateUnreadAll() {
  const auto account = acc();
  const qint64 code = standardFolderid();
  if (!account || !account->isAll() || code == 0) return;
  qint64 total = 0;
  qint64 unread = 0;
  for (const auto& real : FolderServices::shared()->RealAccountsWithLocalPartyUnified()) {
    if (!real) continue;
    if (auto folder = real->GetStandardFolder(code); folder && folder.get() != this) {
      unread += folder->unreadCount();
      total += folder->count();
    }
  }
  bool changed = false;
  {
    std::lock_guard guard(countsMutex_);
    count_ = total;
    setUnreadLocked(unread, &changed);
  }
  if (changed) postUnreadChanged();
  AssignCountName(countText(total));
}

void FolderModel::UpdateOnlineCount(qint64 number) {
  const quint64 old = onlineCount_.exchange(quint64(number));
  if (old == quint64(number)) return;
  if (auto account = acc()) account->UpdateOnlineCount(number - qint64(old));
}

void FolderModel::UpdateLocalCount(qint64 number) {
  const quint64 old = localCount_.exchange(quint64(number));
  if (old == quint64(number)) return;
  if (auto account = acc()) account->UpdateLocalCount(number - qint64(old));
}

// ---- Colours ----

QColor FolderModel::colorx() const {
  const auto account = acc();
  if (account && account->colorTheme() == 9) {
    const QColor own = colorCustom();
    return own.isValid() ? own : account->colorCustomForCustomTheme();
  }
  return colorTheme();
}

void FolderModel::AssignColorx(const QColor& color, bool force) {
  if (!color.isValid()) return;
  const auto account = acc();
  if (account && account->colorTheme() == 9) {
    const QColor own = colorCustom();
    const bool differs = !own.isValid() || own != color;
    if (differs && (force || !colorx().isValid())) {
      setColorCustom(color);
      storeRow();
    }
  } else {
    setColorTheme(color);
  }
  ClearCache();
}

void FolderModel::ResetColorx() {
  const auto account = acc();
  if (!account || account->colorTheme() != 9) return;
  setColorCustom(QColor());
  storeRow();
}

void FolderModel::ClearCache() {
  setImagesCached(false);
  std::weak_ptr<FolderModel> weak = weak_from_this();
  MainQueue::shared()->async([weak] {
    if (auto self = weak.lock()) self->menuLabelImage();
  });
}

}  // namespace skylark
