// Folder listing merge, rename of a subtree and depth-first deletion.
#include "backends/imap/ImapFolderList.h"

#include <QHash>
#include <QSet>

#include <algorithm>

#include "core/LogSink.h"
#include "model/FolderModel.h"
#include "model/GmailFolderNames.h"
#include "platform/mail/MCOIMAPSession.h"

namespace skylark {

namespace {
bool isGmailChats(const QString& name) { return name.toLower() == QStringLiteral("[gmail]/chats"); }

bool isBelow(const QString& name, const QString& parent, QChar delimiter) {
  return !delimiter.isNull() && name.size() > parent.size() + 1 && name.startsWith(parent) && name[parent.size()] == delimiter;
}
}  // namespace

qint64 StandardCodeForListing(const MCOIMAPFolder& entry, bool gmail) {
  static const std::pair<uint32_t, qint64> special[] = {
      {MCOIMAPFolderFlagInbox, kFolderInbox},       {MCOIMAPFolderFlagSentMail, kFolderSentMail},
      {MCOIMAPFolderFlagDrafts, kFolderDrafts},     {MCOIMAPFolderFlagTrash, kFolderTrash},
      {MCOIMAPFolderFlagSpam, kFolderSpam},         {MCOIMAPFolderFlagArchive, kFolderArchive},
      {MCOIMAPFolderFlagAllMail, kFolderAllMail},   {MCOIMAPFolderFlagStarred, kFolderStarred},
      {MCOIMAPFolderFlagImportant, kFolderImportant},
  };
  for (const auto& [flag, code] : special) {
    if (entry.flags & flag) return code;
  }
  if (entry.path.compare(QStringLiteral("INBOX"), Qt::CaseInsensitive) == 0) return kFolderInbox;
  if (!gmail) return 0;
  const QStringList parts = entry.path.split(QLatin1Char('/'));
  if (parts.size() != 2) return 0;
  const QString root = parts[0].toLower();
  if (root != QStringLiteral("[gmail]") && root != QStringLiteral("[google mail]")) return 0;
  const GmailFolderNames::Entry* known = GmailFolderNames::entryForName(parts[1]);
  return known && known->code > 0 ? known->code : 0;
}

FolderMergePlan PlanFolderMerge(const QList<FolderPtr>& known, const std::optional<std::vector<MCOIMAPFolder>>& listing,
                                bool gmail) {
  FolderMergePlan plan;
  // A failed or empty listing says nothing about the folders: it must not empty the account.
  if (!listing || listing->empty()) return plan;
  plan.merged = true;

  bool undecoded = false, inbox = false;
  QHash<QString, const MCOIMAPFolder*> byName;
  QStringList order;
  for (const MCOIMAPFolder& f : *listing) {
    if (!f.pathDecoded || f.path.isEmpty()) {
      undecoded = true;
      continue;
    }
    if (plan.delimiter.isNull() && !f.delimiter.isNull()) plan.delimiter = f.delimiter;
    if (isGmailChats(f.path) || byName.contains(f.path)) continue;
    if (f.path.compare(QStringLiteral("INBOX"), Qt::CaseInsensitive) == 0) inbox = true;
    byName.insert(f.path, &f);
    order << f.path;
  }
  MCOIMAPFolder synthetic;
  if (!inbox) {
    synthetic.path = QStringLiteral("INBOX");
    synthetic.delimiter = plan.delimiter;
    byName.insert(synthetic.path, &synthetic);
    order.prepend(synthetic.path);
  }

  QHash<QString, FolderPtr> knownByName;
  for (const FolderPtr& f : known) {
    if (!f) continue;
    knownByName.insert(f->name(), f);
    const auto it = byName.constFind(f->name());
    if (it == byName.cend()) {
      // A name that did not decode may be this folder: while one is in the listing nothing goes.
      if (!undecoded) plan.removed << f;
      continue;
    }
    if ((*it)->selectable() != f->selectable()) plan.selectableChanged << f;
    if (f->standardFolderid() == 0) {
      if (const qint64 code = StandardCodeForListing(**it, gmail)) plan.codes.append({f, code});
    }
  }
  // SPECIAL-USE folders first, so their codes are taken before a name could claim them.
  QList<FolderMergePlan::NewFolder> special, plain;
  for (const QString& name : std::as_const(order)) {
    if (knownByName.contains(name)) continue;
    const MCOIMAPFolder& f = *byName.value(name);
    FolderMergePlan::NewFolder n{name, f.selectable(), StandardCodeForListing(f, gmail)};
    ((f.flags & ~(MCOIMAPFolderFlagMarked | MCOIMAPFolderFlagUnmarked | MCOIMAPFolderFlagNoSelect |
                  MCOIMAPFolderFlagNoInferiors | MCOIMAPFolderFlagHasChildren | MCOIMAPFolderFlagHasNoChildren))
         ? special
         : plain)
        << n;
  }
  plan.added = special + plain;
  return plan;
}

bool ApplyFolderMerge(const FolderMergePlan& plan, FolderRows& rows, ImapFolderRegistry& registry) {
  if (!plan.merged) return false;
  for (const FolderPtr& f : plan.removed) {
    f->setDisabled(true);
    rows.DeleteFolderDb(f);
    registry.removeFolder(f);
  }
  for (const FolderPtr& f : plan.selectableChanged) {
    f->setSelectable(!f->selectable());
    rows.UpdateFolderDb(f);
  }
  for (const auto& [f, code] : plan.codes) f->AssignSTFID(code);
  QList<FolderListEntry> entries;
  for (const auto& n : plan.added) entries.append({n.name, n.selectable});
  const QList<FolderPtr> stored = rows.AddFoldersDbFolderModelImap(entries);
  QHash<QString, qint64> codes;
  for (const auto& n : plan.added) codes.insert(n.name, n.code);
  for (const FolderPtr& f : stored) {
    registry.addFolder(f);
    if (const qint64 code = codes.value(f->name())) f->AssignSTFID(code);
  }
  return !plan.isEmpty();
}

FolderListOutcome UpdateAccFolders(MCOIMAPSession& session, const QString& rootPrefix, bool gmail, FolderRows& rows,
                                   ImapFolderRegistry& registry) {
  FolderListOutcome out;
  // A check that the server answers before the listing; nothing of the INBOX's state is used.
  if (Error e = session.checkFolder(QStringLiteral("INBOX"))) {
    SystemLog(kLogWordError, QStringLiteral("UpdateAccFolders FolderInfo %1").arg(e.description));
    out.error = e;
    return out;
  }
  QString prefix;
  if (Error e = session.defaultNamespacePrefix(&prefix)) {
    SystemLog(kLogWordError, QStringLiteral("UpdateAccFolders FetchPrefix %1").arg(e.description));
  }
  out.prefix = prefix.isEmpty() ? rootPrefix : prefix;
  std::vector<MCOIMAPFolder> listed;
  std::optional<std::vector<MCOIMAPFolder>> listing;
  if (Error e = session.fetchAllFolders(out.prefix, &listed)) {
    out.error = e;
  } else {
    listing = std::move(listed);
  }
  const FolderMergePlan plan = PlanFolderMerge(registry.serverFolders(), listing, gmail);
  out.delimiter = plan.delimiter;
  out.changed = ApplyFolderMerge(plan, rows, registry);
  return out;
}

QList<FolderPtr> RenameFolderTree(const QList<FolderPtr>& known, const FolderPtr& folder, const QString& newName,
                                  QChar delimiter, FolderRows& rows) {
  QList<FolderPtr> changed;
  if (!folder) return changed;
  const QString old = folder->name();
  // Every path is computed from the old names before any folder changes.
  QList<QPair<FolderPtr, QString>> renames{{folder, newName}};
  for (const FolderPtr& f : known) {
    if (f && f != folder && isBelow(f->name(), old, delimiter)) renames.append({f, newName + f->name().mid(old.size())});
  }
  for (const auto& [f, name] : renames) {
    f->setName(name);
    f->set_lessCleaned(QString());
    rows.UpdateFolderDb(f);
    changed << f;
  }
  return changed;
}

QList<FolderPtr> DeletionOrder(const QList<FolderPtr>& known, const FolderPtr& folder, QChar delimiter) {
  QList<FolderPtr> out;
  if (!folder) return out;
  for (const FolderPtr& f : known) {
    if (f && f != folder && isBelow(f->name(), folder->name(), delimiter)) out << f;
  }
  // Deeper paths first; among equals the listing's order.
  std::stable_sort(out.begin(), out.end(), [&](const FolderPtr& a, const FolderPtr& b) {
    return a->name().count(delimiter) > b->name().count(delimiter);
  });
  out << folder;
  return out;
}

bool DeleteFolderTree(MCOIMAPSession& session, const FolderPtr& folder, QChar delimiter, FolderRows& rows,
                      ImapFolderRegistry& registry) {
  const QList<FolderPtr> order = DeletionOrder(registry.serverFolders(), folder, delimiter);
  QSet<QString> failed;  // paths that could not go: none of their parents is tried
  bool all = true;
  for (const FolderPtr& f : order) {
    const QString name = f->name();
    const bool blocked = std::any_of(failed.cbegin(), failed.cend(), [&](const QString& p) { return isBelow(p, name, delimiter); });
    if (blocked) {
      failed.insert(name);
      all = false;
      continue;
    }
    if (Error e = session.deleteFolder(name)) {
      SystemLog(kLogWordError, QStringLiteral("DeleteFolder %1").arg(e.description));
      failed.insert(name);
      all = false;
      continue;
    }
    f->setDisabled(true);
    rows.DeleteFolderDb(f);
    registry.removeFolder(f);
  }
  return all;
}

}  // namespace skylark
