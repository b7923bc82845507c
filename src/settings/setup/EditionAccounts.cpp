// Reading another edition's accounts over read-only database opens.
#include "settings/setup/EditionAccounts.h"

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "model/FolderModel.h"
#include "platform/foundation/SafePath.h"
#include "store/ForeignDb.h"

namespace skylark {

namespace {

// The rows of one table of a file inside the edition, or none when the file is not there.
DbRows tableRows(const QString& file, const QString& table, QStringList* problems) {
  if (file.isEmpty() || !QFileInfo(file).isFile()) return {};
  Error e;
  const auto db = ForeignDb::open(file, &e);
  if (!db) {
    if (problems) *problems << e.description;
    return {};
  }
  if (!db->hasTable(table)) return {};
  const DbRows rows = db->select(QStringLiteral("select rowid, * from \"%1\"").arg(table), {}, &e);
  if (e && problems) *problems << e.description;
  return rows;
}

}  // namespace

QString EditionAccounts::accountFolder(const QString& dataFolder, Layout layout, const AccountModel& account) {
  const QString name = layout == Layout::first ? QString::fromLatin1(account.mail().toUtf8().toBase64())
                                               : account.calculateAccountPathName();
  // A name the safe form changes would be read from another folder than the edition meant.
  if (SafePathComponent(name) != name) return {};
  const QString folder = SafeChildPath(dataFolder, name);
  return PathLiesUnder(folder, dataFolder) ? folder : QString();
}

QList<EditionAccount> EditionAccounts::read(const QString& dataFolder, Layout layout,
                                            const std::function<bool(const QString& mail)>& registered,
                                            QStringList* problems) {
  QList<EditionAccount> out;
  const QString general = SafeChildPath(dataFolder, QStringLiteral("General"));
  const DbRows rows = tableRows(SafeChildPath(general, QStringLiteral("Accounts.db")), QStringLiteral("Accounts"), problems);
  for (const DbRow& row : rows) {
    Error why;
    const AccountModelPtr account = AccountModel::AccountWithDictionarySwitch(row, &why);
    if (!account || why || !AccountModel::isValidAddress(account->mail())) {
      if (problems) *problems << QStringLiteral("an account row was skipped: %1").arg(why ? why.description : QStringLiteral("no address"));
      continue;
    }
    out.append({account, registered && registered(account->mail())});
  }
  // Each account's folder file is its own: they are read side by side, four at a time.
  std::vector<QStringList> found(size_t(out.size()));
  std::atomic<qsizetype> next{0};
  const auto work = [&] {
    for (qsizetype i = next++; i < out.size(); i = next++) {
      const AccountModelPtr& account = out[i].account;
      const QString own = accountFolder(dataFolder, layout, *account);
      const QString file = own.isEmpty() ? QString()
                           : layout == Layout::first ? SafeChildPath(own, QStringLiteral("FoldersNgx.db"))
                                                     : SafeChildPath(own, QStringLiteral("Data.db"));
      const QString table = layout == Layout::first ? QStringLiteral("FoldersNgx") : QStringLiteral("Folder");
      for (const DbRow& f : tableRows(file, table, &found[size_t(i)])) {
        if (const FolderPtr folder = FolderModel::initFolder(f, std::static_pointer_cast<FolderAccount>(account)))
          account->AddAccFolder(folder);
      }
    }
  };
  const int workers = int(std::clamp<qsizetype>(out.size(), 0, std::max(1u, std::min(4u, std::thread::hardware_concurrency()))));
  std::vector<std::thread> threads;
  for (int w = 1; w < workers; ++w) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  if (problems)
    for (const QStringList& p : found) *problems << p;
  return out;
}

}  // namespace skylark
