// The data folder and its subfolders.
#include "platform/foundation/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace skylark {

namespace {
const QString kProductName = QStringLiteral("Skylark");

Error folderError(const QString& text, const QString& path) {
  return Error(kSkylarkErrorDomain, 1, text.arg(path), {{QStringLiteral("path"), path}});
}
}  // namespace

QString DataFolder::root() {
  const QString home = qEnvironmentVariable("SKYLARK_HOME");
  if (!home.isEmpty()) return QDir::cleanPath(QDir(home).absolutePath());
  QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is invalid and must be ignored.
  if (dataHome.isEmpty() || QDir::isRelativePath(dataHome))
    dataHome = QDir::homePath() + QStringLiteral("/.local/share");
  return QDir::cleanPath(dataHome + QLatin1Char('/') + kProductName);
}

QString DataFolder::subfolderName(Subfolder subfolder) {
  switch (subfolder) {
    case Subfolder::General: return QStringLiteral("General");
    case Subfolder::Internal: return QStringLiteral("Internal");
    case Subfolder::AppleScripts: return QStringLiteral("AppleScripts");
    case Subfolder::Sounds: return QStringLiteral("Sounds");
    case Subfolder::Local: return QStringLiteral("Local");
    case Subfolder::Addresses: return QStringLiteral("Addresses");
    case Subfolder::SignatureAttachment: return QStringLiteral("SignatureAttachment");
    case Subfolder::Icons: return QStringLiteral("Icons");
    case Subfolder::ExchangeLogs: return QStringLiteral("ExchangeLogs");
    case Subfolder::Plugins: return QStringLiteral("Plugins");
    case Subfolder::PluginsData: return QStringLiteral("PluginsData");
    case Subfolder::Tmp: return QStringLiteral("Tmp");
  }
  return {};
}

QString DataFolder::path(Subfolder subfolder) { return root() + QLatin1Char('/') + subfolderName(subfolder); }

QList<DataFolder::Subfolder> DataFolder::allSubfolders() {
  return {Subfolder::General,   Subfolder::Internal, Subfolder::AppleScripts,        Subfolder::Sounds,
          Subfolder::Local,     Subfolder::Addresses, Subfolder::SignatureAttachment, Subfolder::Icons,
          Subfolder::ExchangeLogs, Subfolder::Plugins, Subfolder::PluginsData,        Subfolder::Tmp};
}

bool DataFolder::madeAtStart(Subfolder subfolder) {
  // Nothing runs scripts on this desktop, and only an Exchange account writes traces: an empty
  // folder left for either would only puzzle whoever looks in the data folder.
  return subfolder != Subfolder::AppleScripts && subfolder != Subfolder::ExchangeLogs;
}

QList<DataFolder::Subfolder> DataFolder::startSubfolders() {
  QList<Subfolder> out;
  for (Subfolder subfolder : allSubfolders())
    if (madeAtStart(subfolder)) out << subfolder;
  return out;
}

Error DataFolder::prepareRoot() {
  const QString base = root();
  if (QFileInfo(base).isDir()) return {};
  if (!QDir().mkpath(base)) return folderError(QStringLiteral("Cannot create the data folder %1"), base);
  // Mail is private: a new data folder is readable by its owner only.
  QFile::setPermissions(base, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return {};
}

Error DataFolder::prepare() {
  if (Error made = prepareRoot(); !made.ok()) return made;
  for (Subfolder subfolder : startSubfolders()) {
    const QString folder = path(subfolder);
    if (QFileInfo(folder).isDir()) continue;
    if (!QDir().mkpath(folder)) return folderError(QStringLiteral("Cannot create the folder %1"), folder);
    // Code found in Plugins is run once the user enables it: only the user may write there, or
    // every plug-in in it is refused.
    if (subfolder == Subfolder::Plugins || subfolder == Subfolder::PluginsData)
      QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  return clearTmp();
}

Error DataFolder::clearTmp() {
  const QString tmp = path(Subfolder::Tmp);
  QDir dir(tmp);
  if (!dir.exists()) return {};
  bool ok = true;
  const auto entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QFileInfo& entry : entries) {
    // A link is removed itself, never followed into what it points at.
    if (entry.isDir() && !entry.isSymLink()) ok = QDir(entry.filePath()).removeRecursively() && ok;
    else ok = QFile::remove(entry.filePath()) && ok;
  }
  return ok ? Error() : folderError(QStringLiteral("Cannot empty the folder %1"), tmp);
}

}  // namespace skylark
