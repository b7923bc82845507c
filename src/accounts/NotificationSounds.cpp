// Sound names to files in our own folders only.
#include "accounts/NotificationSounds.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "platform/foundation/SafePath.h"

namespace skylark {

QStringList NotificationSounds::defaultFolders(const QString& dataRoot) {
  QStringList folders;
  if (!dataRoot.isEmpty()) folders << QDir(dataRoot).filePath(QStringLiteral("Sounds"));
  if (QCoreApplication::instance())
    folders << QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/skylark/sounds"));
  return folders;
}

QString NotificationSounds::resolve(const QString& name, const QStringList& folders) {
  // Only the last path element counts: "../../x.wav" and "/usr/share/x.wav" both mean "x.wav"
  // in our folders.
  const QString base = QFileInfo(QString(name).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
  if (base.isEmpty() || base.startsWith(QLatin1Char('.')) || base.contains(QChar(0))) return {};
  QStringList candidates{base};
  if (QFileInfo(base).suffix().isEmpty()) candidates << base + QStringLiteral(".wav") << base + QStringLiteral(".ogg");
  for (const QString& folder : folders) {
    const QString realFolder = QFileInfo(folder).canonicalFilePath();
    if (realFolder.isEmpty()) continue;
    for (const QString& candidate : candidates) {
      const QFileInfo file(QDir(realFolder).filePath(candidate));
      if (!file.isFile()) continue;
      // A link out of the folder is not our sound.
      const QString real = file.canonicalFilePath();
      if (!real.isEmpty() && PathLiesUnder(real, realFolder)) return real;
    }
  }
  return {};
}

}  // namespace skylark
