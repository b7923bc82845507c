/*
 * Turns the panel's text into one request to the account and follows it from editing to busy, then
 * to done or back to editing. The text is checked, made into a full name and tested against the
 * known paths before the account is called. The owner learns of a new state or error through
 * changed_.
 */
#include "ui/sidebar/FolderPanelModel.h"

#include <QObject>

#include "ui/sidebar/SidebarText.h"

namespace skylark {

FolderPanelModel::FolderPanelModel(FolderPanelInput input, std::shared_ptr<FolderPanelAccount> account)
    : in_(std::move(input)), account_(std::move(account)) {}

QString FolderPanelModel::heading() const {
  if (in_.renaming) return QObject::tr("Edit") + QStringLiteral(" \"%1\"").arg(displayName(in_.folderPath));
  if (in_.hasParent) return QObject::tr("Add sub folder to") + QStringLiteral(" \"%1\"").arg(displayName(in_.parentPath));
  return QObject::tr("Add new folder");
}

QString FolderPanelModel::initialText() const {
  if (!in_.renaming) return {};
  return in_.exchange && !in_.folderShownName.isEmpty() ? in_.folderShownName : in_.folderPath;
}

QString FolderPanelModel::folderString(const QString& text) const {
  const QString name = text.trimmed();
  if (name.isEmpty()) return {};
  // Creating " Bills " under "Work" with "/" gives "Work/Bills". A rename takes the trimmed text
  // as the full name, and Exchange gets the bare name.
  if (!in_.hasParent || in_.exchange || in_.renaming) return name;
  // Without a delimiter the parent's name and the new one would run together.
  if (in_.delimiter.isEmpty()) return {};
  return in_.parentPath + in_.delimiter + name;
}

bool FolderPanelModel::isPresent(const QString& fullName) const {
  QString compared = fullName;
  // folderString leaves an Exchange name bare while the known paths are full, so the parent is put
  // in front for this test alone.
  if (in_.exchange && in_.hasParent && !in_.renaming && !in_.delimiter.isEmpty())
    compared = in_.parentPath + in_.delimiter + fullName;
  for (const QString& path : in_.existingPaths) {
    if (in_.renaming && path == in_.folderPath) continue;  // the folder itself
    // IMAP takes INBOX in any letter case as one name: beside "INBOX" the name "inbox" counts as
    // present, while "work" beside "Work" does not.
    const bool inbox = path.compare(QLatin1String("INBOX"), Qt::CaseInsensitive) == 0;
    if (inbox ? compared.compare(path, Qt::CaseInsensitive) == 0 : compared == path) return true;
  }
  return false;
}

void FolderPanelModel::done(const QString& text, const QColor& color) {
  // Done pressed again while the account works, or after success, is ignored, so one request is
  // out at a time.
  if (state_ != State::editing) return;
  error_.clear();
  auto fail = [&](const QString& e) {
    error_ = e;
    if (changed_) changed_();
  };
  if (text.trimmed().isEmpty()) return fail(QObject::tr("Missing Name"));
  if (!in_.realAccount || !account_) return fail(QObject::tr("Can't Create Folder"));
  const QString full = folderString(text);
  if (full.isEmpty()) return fail(QObject::tr("Can't Create Folder"));
  if (in_.renaming && full == in_.folderPath) {
    // Unchanged: no account call, the colour and the row are saved.
    state_ = State::busy;
    if (changed_) changed_();
    std::weak_ptr<bool> alive = alive_;
    account_->rename(QString(), color, in_.colorWell, [this, alive](bool ok) {
      // The callback carries a bare `this`, so the flag is tested before any member is touched; a
      // destroyed model has set it to false and let go of it.
      if (auto a = alive.lock(); a && *a) answer(ok, QObject::tr("Error in Renaming Folder"));
    });
    return;
  }
  if (isPresent(full)) return fail(QStringLiteral("Folder Already Exists"));
  // Busy is set before the call, so an answer that arrives from inside the call is not
  // overwritten.
  state_ = State::busy;
  if (changed_) changed_();
  std::weak_ptr<bool> alive = alive_;
  if (in_.renaming) {
    account_->rename(full, color, in_.colorWell, [this, alive](bool ok) {
      if (auto a = alive.lock(); a && *a) answer(ok, QObject::tr("Error in Renaming Folder"));
    });
  } else {
    account_->create(full, [this, alive](bool ok) {
      if (auto a = alive.lock(); a && *a) answer(ok, QObject::tr("Can't Create Folder"));
    });
  }
}

void FolderPanelModel::answer(bool ok, const QString& failure) {
  state_ = ok ? State::done : State::editing;
  error_ = ok ? QString() : failure;
  if (changed_) changed_();
}

}  // namespace skylark
