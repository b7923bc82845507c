/*
 * Reads the contacts of Exchange accounts into batches of addresses and groups, asking the server
 * only for what changed since the last read. For each contacts folder, the kept items and their
 * sync state are loaded from a file, brought forward page by page, written back and then turned
 * into addresses and groups. Items and state travel together throughout, because a state saved
 * without the items of its pages would lose those changes for good. A failure in one folder leaves
 * the others readable: the first error is remembered while the batch still carries what is kept.
 * Sources are handed out per account and reused between calls while the account still qualifies.
 */
#include "backends/exchange/account/ExchangeContacts.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDataStream>
#include <QMap>
#include <QSaveFile>
#include <QSet>

#include "accounts/AccountModel.h"
#include "backends/exchange/ews/EwsConnection.h"
#include "backends/exchange/ews/EwsContacts.h"
#include "backends/exchange/ews/EwsItems.h"
#include "core/LogSink.h"
#include "model/AddressModel.h"
#include "model/GroupModel.h"

namespace skylark {

namespace {

// A larger file is not opened at all; its folder then counts as having no state and is read from
// the start.
constexpr qint64 kMaxStateFile = 256ll * 1024 * 1024;
// Applied on both sides: readPage cuts an expanded list to this length before keeping it, and load
// refuses a file with a longer one. Lowering it therefore makes files that hold longer lists
// unreadable, and their folders are read again in full.
constexpr int kMaxMembers = 5000;

// One contact or distribution list as it is kept between reads. A new field has to be added to the
// stream operator, to load and to the place in readPage that fills it.
struct Kept {
  int kind = 0;
  QString display, given, surname, company, nickname;
  QStringList mails;
  QList<EXMailbox> members;  // a list's, as its expansion gave them
};

// What one contacts folder holds and the state it was read to.
struct FolderKept {
  // The state is meaningful only with the items beside it: the server reports just the changes
  // after that state, so the two are replaced, saved and reset together. The name is not stored in
  // the file; it comes from the current listing, so a renamed folder keeps its items.
  QString folderId, name, state;
  QMap<QString, Kept> items;  // by item id
};

// The id is hashed because a server id can hold characters such as a slash and can differ from
// another only in letter case, neither of which suits a file name. The id itself is stored inside
// the file and compared on load.
QString fileOf(const QString& folder, const QString& folderId) {
  return QDir(folder).filePath(QString::fromLatin1(QCryptographicHash::hash(folderId.toUtf8(), QCryptographicHash::Sha1).toHex()) +
                               QStringLiteral(".contacts"));
}

// Must change with any change to the fields or their order: load tells layouts apart by this value
// alone and would otherwise read old bytes as new fields.
constexpr quint32 kFileMagic = 0x53434631;  // the layout below, version 1

// The order and the fixed 32-bit integers are matched field by field in load. The item id is not
// part of this; save writes it just before.
QDataStream& operator<<(QDataStream& out, const Kept& k) {
  out << qint32(k.kind) << k.display << k.given << k.surname << k.company << k.nickname << k.mails << qint32(k.members.size());
  for (const EXMailbox& m : k.members) out << m.name << m.mail;
  return out;
}

// The kept folder, or a fresh one (no state: read from the start) when its file is missing, too
// large, unreadable or of another folder.
FolderKept load(const QString& folder, const QString& folderId, const QString& name) {
  // Stays fresh until the whole file has been read, so each early return below gives an empty
  // folder without a state, never half of the items with a state that claims them all.
  FolderKept kept{folderId, name, {}, {}};
  QFile file(fileOf(folder, folderId));
  if (!file.exists() || file.size() > kMaxStateFile || !file.open(QIODevice::ReadOnly)) return kept;
  QDataStream in(&file);
  // Pinned to the same version as in save, so that a program built with a newer Qt still reads the
  // strings and lists in the same format.
  in.setVersion(QDataStream::Qt_6_0);
  quint32 magic = 0;
  QString id, state;
  qint32 count = 0;
  in >> magic >> id >> state >> count;
  if (in.status() != QDataStream::Ok || magic != kFileMagic || id != folderId || count < 0 || count > ExchangeContactsSource::kMaxItems) return kept;
  QMap<QString, Kept> items;
  for (qint32 n = 0; n < count; ++n) {
    QString itemId;
    Kept k;
    qint32 kind = 0, members = 0;
    in >> itemId >> kind >> k.display >> k.given >> k.surname >> k.company >> k.nickname >> k.mails >> members;
    // Checked before the member loop, since a damaged count would otherwise drive it. A read past
    // the end of the file also shows up here through the stream's status.
    if (in.status() != QDataStream::Ok || members < 0 || members > kMaxMembers || k.mails.size() > ews::kMaxContactMails) return kept;
    for (qint32 m = 0; m < members; ++m) {
      EXMailbox box;
      in >> box.name >> box.mail;
      k.members << box;
    }
    k.kind = kind;
    if (in.status() != QDataStream::Ok) return kept;
    // Entries with an empty id or another kind are read, to keep the stream in step, but dropped.
    if (!itemId.isEmpty() && (k.kind == ews::kExItemContact || k.kind == ews::kExItemDistributionList)) items.insert(itemId, std::move(k));
  }
  kept.items = std::move(items);
  kept.state = state;
  return kept;
}

// QSaveFile writes beside the target and replaces it only on commit. If opening, streaming or
// committing fails, the previous file stays, and its older state still matches its older items.
Error save(const QString& folder, const FolderKept& kept) {
  QSaveFile file(fileOf(folder, kept.folderId));
  if (file.open(QIODevice::WriteOnly)) {
    QDataStream out(&file);
    out.setVersion(QDataStream::Qt_6_0);
    out << kFileMagic << kept.folderId << kept.state << qint32(kept.items.size());
    for (auto it = kept.items.cbegin(); it != kept.items.cend(); ++it) out << it.key() << it.value();
    if (out.status() == QDataStream::Ok && file.commit()) return Error::none();
  }
  return Error(kSkylarkErrorDomain, 5, QStringLiteral("The contacts of %1 could not be kept: %2").arg(kept.name, file.errorString()));
}

// Tells a state the server refuses, which is cured by starting over, from other failures, where
// the state is still good and must be kept.
bool invalidState(const Error& e) {
  return e.userInfo.value(QStringLiteral("ResponseCode")).toString() == QLatin1String("ErrorInvalidSyncStateData");
}

// The server's own answer (it names a code) rather than a connection that failed.
bool serverSaid(const Error& e) { return !e.userInfo.value(QStringLiteral("ResponseCode")).toString().isEmpty(); }

// One page of changes: every changed item fetched and every new or changed list expanded, then
// the page applied with its state (written by the caller). False (what is kept unchanged) when any
// of it failed.
bool readPage(ews::EwsConnection& connection, FolderKept& kept, const ews::EXSyncFolderItems& page, Error* error) {
  // Gathers the ids first, each once even if the page lists an item as both created and updated,
  // so that nothing is fetched twice.
  QStringList wanted;
  QSet<QString> seen;
  for (const QList<EXItem>* list : {&page.created, &page.updated})
    for (const EXItem& item : *list)
      if ((item.itemType == ews::kExItemContact || item.itemType == ews::kExItemDistributionList) && !item.idx.isEmpty() &&
          !seen.contains(item.idx)) {
        seen.insert(item.idx);
        wanted << item.idx;
      }
  // Results collect here and in the list of gone ids, and kept is not touched until every request
  // of the page has succeeded. That is what lets a failed page be asked for again from the same
  // state.
  QMap<QString, Kept> fetched;
  QStringList gone = page.deleted;
  for (qsizetype at = 0; at < wanted.size(); at += ExchangeContactsSource::kChunk) {
    const QStringList chunk = wanted.mid(at, ExchangeContactsSource::kChunk);
    Error e;
    const auto outcomes = ews::getContacts(connection.transport(), chunk, &e);
    if (!outcomes) {
      if (error) *error = e;
      return false;
    }
    for (qsizetype n = 0; n < chunk.size(); ++n) {
      // Relies on the outcomes standing in the order of the ids asked for, one for each.
      const ews::EwsContactOutcome& o = outcomes->at(n);
      // The item was deleted between the page and this fetch. It is treated like a deletion in the
      // page rather than as an error, which would stop the folder here.
      if (o.gone()) {
        gone << chunk.at(n);
        continue;
      }
      if (!o.item) {
        if (error) *error = ews::ewsError(QStringLiteral("A contact could not be read (%1)").arg(o.responseCode), {{QStringLiteral("ResponseCode"), o.responseCode}});
        return false;
      }
      const ews::EXContactItem& item = *o.item;
      if (item.kind != ews::kExItemContact && item.kind != ews::kExItemDistributionList) continue;
      Kept k{item.kind, item.displayName, item.givenName, item.surname, item.company, item.nickname, item.mails, {}};
      if (item.kind == ews::kExItemDistributionList) {
        Error x;
        const auto members = connection.expandDl(chunk.at(n), false, &x);
        // A list the server cannot expand is a group without members; a lost answer is asked again.
        if (!members && !serverSaid(x)) {
          if (error) *error = x;
          return false;
        }
        if (members) k.members = members->mid(0, kMaxMembers);
      }
      fetched.insert(chunk.at(n), k);
    }
  }
  // Only ids not yet kept count towards the limit. With 3 items kept and 3 fetched, one of them
  // already known, added is 2 and the total checked is 5.
  qsizetype added = 0;
  for (auto it = fetched.cbegin(); it != fetched.cend(); ++it) added += kept.items.contains(it.key()) ? 0 : 1;
  if (kept.items.size() + added > ExchangeContactsSource::kMaxItems) {
    if (error) *error = ews::ewsError(QStringLiteral("The folder %1 holds more than %2 contacts").arg(kept.name).arg(ExchangeContactsSource::kMaxItems));
    return false;
  }
  // Removal comes first, so an id that is both deleted in the page and successfully fetched ends
  // up kept with its fetched content.
  for (const QString& id : gone) kept.items.remove(id);
  for (auto it = fetched.cbegin(); it != fetched.cend(); ++it) kept.items.insert(it.key(), it.value());
  if (!page.syncState.isEmpty()) kept.state = page.syncState;
  return true;
}

}  // namespace

ExchangeContactsSource::ExchangeContactsSource(Options options) : options_(std::move(options)) {}

// Takes only the short lock, not the one held during a read, so it returns at once while a read is
// under way and then gives the result of the read before it.
Error ExchangeContactsSource::lastError() const {
  std::lock_guard lock(mutex_);
  return lastError_;
}

// Blocks on the server. No value means that nothing could be read or that the source is switched
// off; a batch can still be incomplete, in which case lastError is set as well.
std::optional<ContactsBatch> ExchangeContactsSource::read() {
  // Held for the whole read, so two callers of the same source cannot work on the same state files
  // at once.
  std::lock_guard one(reading_);
  Error first;
  // Every way out goes through here, so lastError always describes the latest read: a read without
  // an error clears an earlier one. A source that is switched off ends without an error and logs
  // nothing.
  const auto finish = [&](std::optional<ContactsBatch> batch) {
    if (first) SystemLog(kLogWordError, QStringLiteral("%1: the Exchange contacts were not all read (%2)").arg(options_.account, first.description));
    std::lock_guard lock(mutex_);
    lastError_ = first;
    return batch;
  };
  if ((options_.enabled && !options_.enabled()) || !options_.transport || options_.stateFolder.isEmpty()) return finish(std::nullopt);
  const std::shared_ptr<ews::EwsTransport> transport = options_.transport(&first);
  if (!transport) return finish(std::nullopt);
  ews::EwsConnection connection(transport);

  // Every contacts folder of the mailbox, the distinguished one among them once.
  const auto listed = connection.findFolders(QStringLiteral("msgfolderroot"), QStringLiteral("Deep"), &first);
  if (!listed) return finish(std::nullopt);
  QList<ews::EXFolderModel> folders;
  QSet<QString> ids;
  for (const ews::EXFolderModel& f : *listed)
    if (f.folderType == 1 && !f.idx.isEmpty() && !ids.contains(f.idx)) {
      ids.insert(f.idx);
      folders << f;
    }
  // The distinguished folder is an extra. If it cannot be had, the folders already listed are
  // still read and no error is reported.
  Error ignored;
  if (const auto contacts = connection.getFolder(QStringLiteral("contacts"), true, &ignored); contacts && !contacts->idx.isEmpty() && !ids.contains(contacts->idx)) {
    ids.insert(contacts->idx);
    folders << *contacts;
  }
  if (!QDir().mkpath(options_.stateFolder)) {
    first = Error(kSkylarkErrorDomain, 5, QStringLiteral("The folder %1 could not be made").arg(options_.stateFolder));
    return finish(std::nullopt);
  }
  // A folder no longer on the server takes its contacts with it.
  QSet<QString> files;
  // Reached only with a folder listing in hand: a failed findFolders has returned above, so a lost
  // connection removes no files.
  for (const QString& id : ids) files.insert(QFileInfo(fileOf(options_.stateFolder, id)).fileName());
  for (const QString& name : QDir(options_.stateFolder).entryList({QStringLiteral("*.contacts")}, QDir::Files))
    if (!files.contains(name)) QFile::remove(QDir(options_.stateFolder).filePath(name));

  ContactsBatch batch;
  QSet<QString> mails;
  for (const ews::EXFolderModel& f : folders) {
    FolderKept kept = load(options_.stateFolder, f.idx, f.displayName.isEmpty() ? f.name : f.displayName);
    bool restarted = false;
    // The folder's passes followed to the end. The pages whole so far are written every few pages
    // and at the end, also when a later page fails: a state is only ever written with the items
    // of every page before it.
    FolderKept written = kept;
    int unwritten = 0;
    const auto write = [&] {
      if (!unwritten) return;
      if (const Error e = save(options_.stateFolder, kept); e) {
        if (!first) first = e;
        // The state goes back along with the items, so a following pass asks again for the pages
        // that could not be written.
        kept = written;  // handed over as the file holds it
      } else {
        written = kept;
      }
      unwritten = 0;
    };
    // The limit on passes ends the loop even if the server keeps saying there is more; the state
    // reached is kept and the next read goes on from there.
    for (int pass = 0; pass < kMaxPasses; ++pass) {
      Error e;
      const auto page = connection.syncFolderItems(f.idx, kept.state, kSpan, false, false, false, &e);
      // Allowed once per folder and read. A second refusal falls through to the error below
      // instead of starting over again and again.
      if (!page && invalidState(e) && !restarted) {
        // The server no longer knows the state: the folder is read again from its start.
        restarted = true;
        kept = FolderKept{f.idx, kept.name, {}, {}};
        continue;
      }
      if (!page) {
        if (!first) first = e;
        break;
      }
      if (!readPage(connection, kept, *page, &e)) {
        if (!first) first = e;
        break;
      }
      if (++unwritten >= kPagesPerWrite) write();
      if (!page->moreToSync) break;
    }
    write();
    // Read again from the start and not one page of it whole: what was kept is handed over still.
    if (restarted && kept.state.isEmpty()) kept = written;
    for (auto it = kept.items.cbegin(); it != kept.items.cend(); ++it) {
      const Kept& k = it.value();
      if (k.kind == ews::kExItemContact) {
        for (const QString& mail : k.mails) {
          // The set spans all folders and ignores case. An address is entered only once its model
          // was made, so if that fails, a later contact with the same address can still supply it.
          if (mails.contains(mail.toLower())) continue;  // the first contact of an address wins
          // Without a given name or surname the display name is used, so a contact that has only
          // that does not come out nameless.
          AddressPtr a = k.given.isEmpty() && k.surname.isEmpty()
                             ? AddressModel::initWithMailName(mail, k.display, k.company, k.nickname)
                             : AddressModel::initWithMail(mail, k.given, k.surname, k.company, k.nickname, std::nullopt);
          if (!a) continue;
          a->setProvider(3);
          a->setAccountMail(options_.account);
          mails.insert(mail.toLower());
          batch.addresses << a;
        }
      } else if (!k.display.isEmpty()) {
        auto group = GroupModel::init();
        group->setIdx(it.key());
        group->setName(k.display);
        group->setType(QString());
        group->setProviderGroup(3);
        auto members = std::make_shared<QList<AddressPtr>>();
        for (const EXMailbox& m : k.members)
          if (AddressPtr a = AddressModel::initWithEXMailbox(m)) *members << a;
        group->setAddresses(members);
        batch.groups << group;
      }
    }
  }
  return finish(std::move(batch));
}

// Also reaches sources made earlier: they share the maker and look the function up at each read.
void ExchangeContactsSources::setTransports(TransportFor transports) {
  std::lock_guard lock(maker_->mutex);
  maker_->transports = std::move(transports);
}

// Returns one source for each enabled Exchange account that has importGmail set and a path. The
// same object is given out again for the same account, which keeps its locks and last error across
// calls.
QList<std::shared_ptr<ContactsSource>> ExchangeContactsSources::sourcesFor(const QList<std::shared_ptr<AccountModel>>& accounts) {
  QList<std::shared_ptr<ContactsSource>> out;
  std::lock_guard lock(mutex_);
  QHash<QString, std::shared_ptr<ExchangeContactsSource>> kept;
  for (const AccountModelPtr& account : accounts) {
    if (!account || !account->isExchange()) continue;
    const AccountSettings settings = account->settings();
    if (!settings.enabled || !settings.importGmail) continue;
    const QString path = account->accountPath();
    if (path.isEmpty()) continue;
    // The line break keeps the two parts apart: row 1 with a mail starting with 2 cannot be taken
    // for row 12.
    const QString key = QString::number(account->rowid()) + QLatin1Char('\n') + account->mail().toLower();
    std::shared_ptr<ExchangeContactsSource> source = made_.value(key);
    if (!source) {
      ExchangeContactsSource::Options o;
      o.account = account->mail();
      o.stateFolder = QDir(path).filePath(QStringLiteral("ContactsFolders"));
      // Held weakly, so a source that is still in use somewhere does not keep a removed account
      // alive.
      std::weak_ptr<AccountModel> weak = account;
      o.transport = [weak, made = maker_](Error* error) -> std::shared_ptr<ews::EwsTransport> {
        TransportFor maker;
        {
          // Copied under the lock and called after it is released, so making a transport, however
          // long it takes, does not hold up setTransports.
          std::lock_guard lock(made->mutex);
          maker = made->transports;
        }
        const auto a = weak.lock();
        if (!a || !maker) {
          if (error) *error = Error(kSkylarkErrorDomain, 4, QStringLiteral("The Exchange account is not there any more."));
          return nullptr;
        }
        return maker(a, error);
      };
      // Asked again at each read, because the settings can change after the source was handed out.
      o.enabled = [weak] {
        const auto a = weak.lock();
        return a && a->settings().enabled && a->settings().importGmail;
      };
      source = std::make_shared<ExchangeContactsSource>(std::move(o));
    }
    kept.insert(key, source);
    out << source;
  }
  // Replaces the whole table, which drops the sources of accounts that are gone or no longer
  // qualify. One that a caller still holds lives on until it is let go, and the state files on
  // disk are not touched here.
  made_ = std::move(kept);
  return out;
}

}  // namespace skylark
