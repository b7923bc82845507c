// Another edition's accounts read from a data folder written by this program's own registry and
// stores: the accounts and their folders come back, the ones registered here are marked, and the
// folder is byte for byte what it was, nothing made in it; a name that would not stay a single
// safe folder name reads nothing.
#include "settings/setup/EditionAccounts.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include "accounts/AccountTestSupport.h"
#include "accounts/AccountsController.h"
#include "model/FolderModel.h"
#include "store/FolderRows.h"
#include "support/InstallKeyForTesting.h"

namespace skylark {
namespace {

using accountstest::AccountEnv;

// Every file under the folder, by its path inside it, with a digest of its bytes.
QStringList fingerprint(const QString& folder) {
  QStringList out;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile file(path);
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable");
    out << path.mid(folder.size()) + QStringLiteral(" ") +
               QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
  }
  out.sort();
  return out;
}

TEST(EditionAccounts, ReadsTheAccountsAndFoldersOfAnotherEditionAndLeavesItAsItWas) {
  // The other edition's data folder, written by a registry of its own; the running program's
  // services are another folder.
  QString edition;
  {
    AccountEnv writer;
    writer.dir.setAutoRemove(false);
    edition = writer.root();
    const auto registry = AccountsController::create(skylark::testing::installKeyForTesting(), false);
    const auto one = accountstest::newAccount(QStringLiteral("one@example.org"));
    const auto two = accountstest::newAccount(QStringLiteral("two@example.org"));
    one->CreateAccount();
    two->CreateAccount();
    ASSERT_TRUE(registry->AddModel(one));
    ASSERT_TRUE(registry->AddModel(two));
    ASSERT_TRUE(one->OpenStore().ok());
    const QList<FolderPtr> made =
        one->store()->folders().AddFoldersDbFolderModelImap({{QStringLiteral("INBOX"), true}, {QStringLiteral("Projects"), true}});
    ASSERT_EQ(made.size(), 2);
    ASSERT_FALSE(one->CloseDb());
  }
  AccountEnv env;
  const QStringList before = fingerprint(edition);
  ASSERT_FALSE(before.isEmpty());

  QStringList problems;
  const QList<EditionAccount> found = EditionAccounts::read(
      edition, EditionAccounts::Layout::second,
      [](const QString& mail) { return mail.compare(QStringLiteral("TWO@example.org"), Qt::CaseInsensitive) == 0; }, &problems);
  EXPECT_TRUE(problems.isEmpty()) << problems.join(u'|').toStdString();
  ASSERT_EQ(found.size(), 2);
  QMap<QString, EditionAccount> byMail;
  for (const EditionAccount& a : found) byMail.insert(a.account->mail(), a);
  ASSERT_TRUE(byMail.contains(QStringLiteral("one@example.org")));
  ASSERT_TRUE(byMail.contains(QStringLiteral("two@example.org")));
  EXPECT_FALSE(byMail.value(QStringLiteral("one@example.org")).justPresent);
  EXPECT_TRUE(byMail.value(QStringLiteral("two@example.org")).justPresent);
  QStringList names;
  for (const FolderPtr& f : byMail.value(QStringLiteral("one@example.org")).account->AllRealFolders()) names << f->name();
  names.sort();
  EXPECT_TRUE(names.contains(QStringLiteral("INBOX")) && names.contains(QStringLiteral("Projects"))) << names.join(u',').toStdString();
  EXPECT_EQ(fingerprint(edition), before) << "nothing made, nothing changed in the other edition's folder";
  EXPECT_TRUE(QDir(edition).removeRecursively());
}

TEST(EditionAccounts, AFolderNameThatWouldNotStayOneSafeNameReadsNothing) {
  AccountEnv env;
  // The first layout names the folder with the Base64 of the address, which may hold a slash.
  const auto slash = accountstest::newAccount(QStringLiteral("ab?@example.org"));
  EXPECT_EQ(EditionAccounts::accountFolder(env.root(), EditionAccounts::Layout::first, *slash), "");
  const auto plain = accountstest::newAccount(QStringLiteral("a?@example.org"));
  EXPECT_EQ(EditionAccounts::accountFolder(env.root(), EditionAccounts::Layout::first, *plain),
            env.root() + QStringLiteral("/YT9AZXhhbXBsZS5vcmc="));
  EXPECT_EQ(EditionAccounts::accountFolder(env.root(), EditionAccounts::Layout::second, *plain),
            env.root() + QStringLiteral("/a?@example.org_1"));
  // An edition folder without an account database gives nothing and makes nothing.
  QTemporaryDir empty;
  EXPECT_TRUE(EditionAccounts::read(empty.path(), EditionAccounts::Layout::second, {}).isEmpty());
  EXPECT_TRUE(QDir(empty.path()).isEmpty());
}

}  // namespace
}  // namespace skylark
