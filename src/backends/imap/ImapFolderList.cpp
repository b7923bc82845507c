// Folder listing merge, rename of a subtree and depth-first deletion.
#include "backends/imap/ImapFolderList.h"

#include <QHash>
#include <QSet>

#include <algorithm>

#include "core/LogSink.h"
#include "core/Localized.h"
#include "model/FolderModel.h"
#include "model/GmailFolderNames.h"
#include "model/SystemFolderNames.h"
#include "platform/mail/MCOIMAPSession.h"

namespace skylark {

namespace {
bool isGmailChats(const QString& name) { return name.toLower() == QStringLiteral("[gmail]/chats"); }

bool isBelow(const QString& name, const QString& parent, QChar delimiter) {
  return !delimiter.isNull() && name.size() > parent.size() + 1 && name.startsWith(parent) && name[parent.size()] == delimiter;
}
}  // namespace

qint64 FlaggedCodeForListing(const MCOIMAPFolder& entry) {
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
  return 0;
}

qint64 StandardCodeForListing(const MCOIMAPFolder& entry, bool gmail) {
  if (const qint64 flagged = FlaggedCodeForListing(entry)) return flagged;
  if (!gmail) return 0;
  const QStringList parts = entry.path.split(QLatin1Char('/'));
  if (parts.size() != 2) return 0;
  const QString root = parts[0].toLower();
  if (root != QStringLiteral("[gmail]") && root != QStringLiteral("[google mail]")) return 0;
  const GmailFolderNames::Entry* known = GmailFolderNames::entryForName(parts[1]);
  return known && known->code > 0 ? known->code : 0;
}

namespace {

// The roles a listing gives: flags always, names only for the system folders a server without
// SPECIAL-USE still has under one of their usual names.
bool isListedRole(qint64 code) {
  switch (code) {
    case kFolderInbox: case kFolderDrafts: case kFolderSentMail: case kFolderTrash: case kFolderSpam:
    case kFolderArchive: case kFolderAllMail: case kFolderStarred: case kFolderImportant: return true;
    default: return false;
  }
}

// One folder of the listing as the roles see it: a known folder (renamed or not) or a new one.
struct Listed {
  const MCOIMAPFolder* entry = nullptr;
  FolderPtr known;       // null: new
  qsizetype added = -1;  // index into plan.added for a new folder
  qint64 flagged = 0, named = 0;
  int depth = 0;
};

void planRoles(FolderMergePlan& plan, std::vector<Listed>& listed) {
  // What each role has now, among the folders that stay.
  QHash<qint64, Listed*> holder;
  for (Listed& l : listed) {
    if (l.known && isListedRole(l.known->standardFolderid()) && !holder.contains(l.known->standardFolderid()))
      holder.insert(l.known->standardFolderid(), &l);
  }
  QHash<const Listed*, qint64> given;  // the role each folder ends with
  for (auto it = holder.cbegin(); it != holder.cend(); ++it) given.insert(it.value(), it.key());

  static const qint64 kOrder[] = {kFolderInbox,   kFolderSentMail, kFolderDrafts,  kFolderTrash,    kFolderSpam,
                                  kFolderArchive, kFolderAllMail,  kFolderStarred, kFolderImportant};
  // Flags first, over every role, so a name never takes a folder a flag names for another role.
  for (qint64 code : kOrder) {
    Listed* flagged = nullptr;
    for (Listed& l : listed) {
      if (l.flagged == code) {
        flagged = &l;
        break;
      }
    }
    if (!flagged) continue;
    Listed* current = holder.value(code);
    if (current == flagged) continue;
    if (current && current->flagged == code) continue;  // two flagged: the one holding it keeps it
    // A folder that holds the role though neither its flag nor its name gives it was chosen by
    // the user (the Mapping tab): the server's flag never takes the choice back.
    if (current && current->known && current->flagged == 0 && current->named != code) continue;
    if (current) {
      given.remove(current);
      holder.remove(code);
      if (current->known) plan.cleared << current->known;
    }
    if (const auto was = given.constFind(flagged); was != given.cend()) {
      holder.remove(*was);
      if (flagged->known) plan.cleared << flagged->known;
    }
    holder.insert(code, flagged);
    given.insert(flagged, code);
  }
  // Then names, for roles nobody holds: the shallowest of the folders so named, in listing order.
  for (qint64 code : kOrder) {
    if (holder.contains(code)) continue;
    Listed* best = nullptr;
    for (Listed& l : listed) {
      if (l.named != code || given.contains(&l)) continue;
      if (l.known && l.known->standardFolderid() != 0) continue;  // a role or code of its own
      if (!best || l.depth < best->depth) best = &l;
    }
    if (!best) continue;
    holder.insert(code, best);
    given.insert(best, code);
  }
  for (auto it = given.cbegin(); it != given.cend(); ++it) {
    const Listed* l = it.key();
    if (l->known) {
      if (l->known->standardFolderid() != it.value() || plan.cleared.contains(l->known)) plan.codes.append({l->known, it.value()});
    } else if (l->added >= 0) {
      plan.added[l->added].code = it.value();
    }
  }
}

}  // namespace

FolderMergePlan PlanFolderMerge(const QList<FolderPtr>& known, const std::optional<std::vector<MCOIMAPFolder>>& listing,
                                bool gmail, const ListedValidity& validity) {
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
  QList<FolderPtr> gone;
  for (const FolderPtr& f : known) {
    if (!f) continue;
    knownByName.insert(f->name(), f);
    const auto it = byName.constFind(f->name());
    if (it == byName.cend()) {
      // A name that did not decode may be this folder: while one is in the listing nothing goes.
      if (!undecoded) gone << f;
      continue;
    }
    if ((*it)->selectable() != f->selectable()) plan.selectableChanged << f;
  }
  // SPECIAL-USE folders first, so their rows come first.
  QList<FolderMergePlan::NewFolder> special, plain;
  for (const QString& name : std::as_const(order)) {
    if (knownByName.contains(name)) continue;
    const MCOIMAPFolder& f = *byName.value(name);
    FolderMergePlan::NewFolder n{name, f.selectable(), 0};
    ((f.flags & ~(MCOIMAPFolderFlagMarked | MCOIMAPFolderFlagUnmarked | MCOIMAPFolderFlagNoSelect |
                  MCOIMAPFolderFlagNoInferiors | MCOIMAPFolderFlagHasChildren | MCOIMAPFolderFlagHasNoChildren))
         ? special
         : plain)
        << n;
  }
  QList<FolderMergePlan::NewFolder> fresh = special + plain;

  // Renames: one gone and one new is the same folder; else a new folder with a gone one's
  // UIDVALIDITY is. Only selectable folders have a UIDVALIDITY to compare.
  if (!gone.isEmpty() && !fresh.isEmpty()) {
    if (gone.size() == 1 && fresh.size() == 1 && gone.front()->selectable() == fresh.front().selectable) {
      plan.renamed.append({gone.front(), fresh.front()});
      gone.clear();
      fresh.clear();
    } else if (validity) {
      QHash<qint64, FolderPtr> goneByValidity;
      for (const FolderPtr& f : std::as_const(gone))
        if (f->selectable() && f->uidValidity() > 0) goneByValidity.insert(f->uidValidity(), f);
      for (qsizetype i = 0; i < fresh.size() && !goneByValidity.isEmpty();) {
        const std::optional<uint32_t> v = fresh[i].selectable ? validity(fresh[i].name) : std::nullopt;
        const FolderPtr was = v && *v > 0 ? goneByValidity.take(qint64(*v)) : nullptr;
        if (!was) {
          ++i;
          continue;
        }
        plan.renamed.append({was, fresh[i]});
        gone.removeAll(was);
        fresh.removeAt(i);
      }
    }
  }
  plan.removed = gone;
  plan.added = fresh;

  // Every folder that stays, as the roles see it, in the listing's order.
  QHash<QString, FolderPtr> renamedTo;
  for (const auto& [f, n] : std::as_const(plan.renamed)) renamedTo.insert(n.name, f);
  QHash<QString, qsizetype> addedAt;
  for (qsizetype i = 0; i < plan.added.size(); ++i) addedAt.insert(plan.added[i].name, i);
  std::vector<Listed> listed;
  listed.reserve(size_t(order.size()));
  for (const QString& name : std::as_const(order)) {
    Listed l;
    l.entry = byName.value(name);
    l.known = knownByName.value(name);
    if (!l.known) l.known = renamedTo.value(name);
    if (!l.known) l.added = addedAt.value(name, -1);
    if (!l.known && l.added < 0) continue;
    l.flagged = FlaggedCodeForListing(*l.entry);
    const QChar d = l.entry->delimiter.isNull() ? plan.delimiter : l.entry->delimiter;
    l.named = gmail ? StandardCodeForListing(*l.entry, true) : SystemFolderNames::codeForPath(name, d);
    l.depth = d.isNull() ? 0 : int(name.count(d));
    listed.push_back(l);
  }
  planRoles(plan, listed);
  // A role held by a folder that is gone falls back to what the listing gives it; the user is
  // told, since a folder they chose for it may be among the gone.
  for (const FolderPtr& f : std::as_const(plan.removed)) {
    const qint64 code = f->standardFolderid();
    if (!isListedRole(code)) continue;
    FolderMergePlan::RoleFallback fb{code, f->name(), QString()};
    for (const auto& [known, given] : std::as_const(plan.codes))
      if (given == code) fb.now = known->name();
    for (const auto& n : std::as_const(plan.added))
      if (n.code == code) fb.now = n.name;
    for (const Listed& l : listed)
      if (fb.now.isEmpty() && l.known && l.known->standardFolderid() == code && !plan.cleared.contains(l.known))
        fb.now = l.known->name();
    plan.fellBack.append(fb);
  }
  return plan;
}

QString RoleFallbackNote(const FolderMergePlan::RoleFallback& fallback) {
  const QString role = FolderModel::StandardFolderNameLocalized(fallback.code);
  if (fallback.now.isEmpty())
    return L("The folder “%1” used as %2 is no longer on the server; no folder is used as %2 now.").arg(fallback.gone, role);
  return L("The folder “%1” used as %2 is no longer on the server; “%3” is used as %2 now.").arg(fallback.gone, role, fallback.now);
}

bool ApplyFolderMerge(const FolderMergePlan& plan, FolderRows& rows, ImapFolderRegistry& registry) {
  if (!plan.merged) return false;
  if (!plan.removed.isEmpty()) registry.foldersGone(plan.removed);
  for (const FolderPtr& f : plan.removed) {
    f->setDisabled(true);
    rows.DeleteFolderDb(f);
    registry.removeFolder(f);
  }
  // The same row under its new name: its messages stay where they are, on the same folder id.
  for (const auto& [f, n] : plan.renamed) {
    f->setName(n.name);
    f->set_lessCleaned(QString());
    f->setSelectable(n.selectable);
    rows.UpdateFolderDb(f);
  }
  for (const FolderPtr& f : plan.selectableChanged) {
    f->setSelectable(!f->selectable());
    rows.UpdateFolderDb(f);
  }
  // Roles given away first, so the folders taking them find them free.
  for (const FolderPtr& f : plan.cleared) {
    f->setStandardFolderid(0);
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
  // A SELECT per new folder, only when folders are gone and which went where is not plain.
  const ListedValidity validity = [&session](const QString& name) -> std::optional<uint32_t> {
    uint32_t v = 0;
    if (session.uidValidity(name, &v).ok()) return v;
    return std::nullopt;
  };
  const FolderMergePlan plan = PlanFolderMerge(registry.serverFolders(), listing, gmail, validity);
  out.delimiter = plan.delimiter;
  out.fellBack = plan.fellBack;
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
