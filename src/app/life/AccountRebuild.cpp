// Which entries a rebuild moves, and the move into "Rebuild-<date>".
#include "app/life/AccountRebuild.h"

#include "accounts/AccountModel.h"
#include "core/SqliteSetup.h"
#include "app/life/SingleInstance.h"
#include "platform/foundation/DataFolder.h"
#include "platform/foundation/SafePath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <sqlite3.h>

#include <filesystem>
#include <system_error>

namespace skylark {

namespace {

namespace fs = std::filesystem;

Error rebuildError(int code, const QString& text, const QString& path = {}) {
  QVariantMap info;
  if (!path.isEmpty()) info.insert(QStringLiteral("path"), path);
  return Error(kSkylarkErrorDomain, code, text, info);
}

// The entry names of a folder in name order; an error when it cannot be read through.
Error listFolder(const QString& path, QStringList* names) {
  std::error_code ec;
  fs::directory_iterator it(fs::path(path.toStdString()), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec))
    names->append(QString::fromStdString(it->path().filename().string()));
  if (ec)
    return rebuildError(1, QStringLiteral("Cannot list the folder %1: %2").arg(path, QString::fromStdString(ec.message())),
                        path);
  names->sort();
  return {};
}

// What an account folder keeps through a rebuild: its aliases and signatures.
bool accountFolderKeeps(const QString& name) {
  static const QStringList kept{QStringLiteral("."), QStringLiteral("Aliases.db"), QStringLiteral("Signaturesx.db"),
                                QStringLiteral("Signatures")};
  for (const QString& prefix : kept)
    if (name.startsWith(prefix)) return true;
  return false;
}

// The folder names of the IMAP and Exchange accounts in the account database. POP and local
// accounts are left out: their folders hold the only copy of their mail.
Error serverAccountFolders(const QString& databasePath, QSet<QString>* folders) {
  if (!QFileInfo::exists(databasePath)) return {};  // no account database, no account
  PrepareSqlite();
  sqlite3* db = nullptr;
  const QByteArray file = QFile::encodeName(databasePath);
  int rc = sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* statement = nullptr;
  if (rc == SQLITE_OK)
    rc = sqlite3_prepare_v2(db, "select mail, typex, accountVersion from Accounts", -1, &statement, nullptr);
  while (rc == SQLITE_OK || rc == SQLITE_ROW) {
    rc = sqlite3_step(statement);
    if (rc != SQLITE_ROW) break;
    const auto* mail = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    const AccountKind kind = AccountKindForTypex(sqlite3_column_int64(statement, 1));
    if (!mail || (kind != AccountKind::Imap && kind != AccountKind::Exchange)) continue;
    // The folder is named as AccountModel names it; a name that is not one safe component is
    // no folder of ours.
    const QString name = QStringLiteral("%1_%2").arg(QString::fromUtf8(mail)).arg(sqlite3_column_int64(statement, 2));
    if (SafePathComponent(name) == name) folders->insert(name);
  }
  const QString message = QString::fromUtf8(sqlite3_errmsg(db));
  sqlite3_finalize(statement);
  sqlite3_close(db);
  if (rc != SQLITE_DONE)
    return rebuildError(2, QStringLiteral("Cannot read the account database %1: %2").arg(databasePath, message),
                        databasePath);
  return {};
}

}  // namespace

AccountRebuild::AccountRebuild(QString dataRoot) : root_(QDir::cleanPath(std::move(dataRoot))) {}

AccountRebuild::Plan AccountRebuild::plan() const {
  Plan plan;
  QStringList top;
  if ((plan.error = listFolder(root_, &top))) return plan;
  QSet<QString> servers;
  const QString general = DataFolder::subfolderName(DataFolder::Subfolder::General);
  if ((plan.error = serverAccountFolders(root_ + QLatin1Char('/') + general + QStringLiteral("/Accounts.db"), &servers)))
    return plan;
  const QString tmp = DataFolder::subfolderName(DataFolder::Subfolder::Tmp);
  const QString icons = DataFolder::subfolderName(DataFolder::Subfolder::Icons);
  for (const QString& folder : top) {
    const bool cache = folder == tmp || folder == icons;
    if (!cache && !servers.contains(folder)) continue;
    const QString path = root_ + QLatin1Char('/') + folder;
    const QFileInfo info(path);
    // A link or a file of that name is not a cache we made: leave it, and what it points at.
    if (info.isSymLink() || !info.isDir()) continue;
    QStringList names;
    if ((plan.error = listFolder(path, &names))) {
      plan.entries.clear();
      return plan;
    }
    for (const QString& name : names)
      if (cache || !accountFolderKeeps(name)) plan.entries.append(folder + QLatin1Char('/') + name);
  }
  return plan;
}

QString AccountRebuild::confirmationText(const Plan& plan) {
  return QCoreApplication::translate("AccountRebuild", "These will be moved to a Rebuild folder in the data folder:") +
         QLatin1Char('\n') + plan.entries.join(QLatin1Char('\n'));
}

AccountRebuild::Report AccountRebuild::run(const SingleInstance& instance, const QDateTime& now) const {
  Report report;
  if (!instance.isPrimary()) {
    report.error = rebuildError(3, QStringLiteral("Another instance of Skylark is running; quit it before rebuilding"));
    return report;
  }
  const Plan plan = this->plan();
  if (plan.error) {
    report.error = plan.error;
    return report;
  }
  // A second rebuild within the same second gets its own folder rather than mixing with the first.
  const QString base = root_ + QStringLiteral("/Rebuild-") + now.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
  report.destination = base;
  for (int n = 2; QFileInfo::exists(report.destination) || QFileInfo(report.destination).isSymLink(); ++n)
    report.destination = base + QStringLiteral("-%1").arg(n);
  if (!QDir().mkpath(report.destination)) {
    report.error = rebuildError(4, QStringLiteral("Cannot create the folder %1").arg(report.destination),
                                report.destination);
    return report;
  }
  const QDir rootDir(root_);
  for (const QString& entry : plan.entries) {
    const QString target = report.destination + QLatin1Char('/') + entry;
    const QString parent = QFileInfo(target).path();
    std::error_code ec;
    if (!QDir().mkpath(parent)) {
      report.failed.append(entry + QStringLiteral(": cannot create ") + parent);
      continue;
    }
    // A rename within the data folder: the entry moves whole, links stay links.
    fs::rename(fs::path(rootDir.filePath(entry).toStdString()), fs::path(target.toStdString()), ec);
    if (ec) report.failed.append(entry + QStringLiteral(": ") + QString::fromStdString(ec.message()));
    else report.moved.append(entry);
  }
  for (const QString& failure : report.failed) qWarning("[***ERROR***] Recovery %s", qPrintable(failure));
  return report;
}

}  // namespace skylark
