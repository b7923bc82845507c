// The clean-exit marker and the sends interrupted by the end of the last run.
#include "app/logic/CleanExit.h"

#include "platform/foundation/UserDefaults.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace skylark {

bool CleanExit::safeStart(UserDefaults& defaults, const QString& generalFolder,
                          const std::function<void(const QString&)>& log) {
  if (!defaults.boolValue(kCheckKey)) {
    // The first run: nothing ran before it to look at. Not recorded, the next start is taken for
    // a first run again, which only skips its check.
    if (const Error e = defaults.setValue(kCheckKey, true); e && log) log(QStringLiteral("[***ERROR***] the clean-exit check was not recorded: %1").arg(e.description));
    return true;
  }
  const QString marker = QDir(generalFolder).filePath(kMarkerName);
  if (!QFile::exists(marker)) {
    if (log) log(QStringLiteral("[***ERROR***] Wrong Closed"));
    return false;
  }
  QFile::remove(marker);
  return true;
}

Error CleanExit::writeMarker(const QString& generalFolder, const std::vector<Error>& closings) {
  for (const Error& e : closings)
    if (!e.ok()) return e;  // not closed cleanly: the next launch must find no marker
  QSaveFile file(QDir(generalFolder).filePath(kMarkerName));
  // The marker holds the time of the quit, in seconds.
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(QByteArray::number(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0, 'f', 6)) < 0 || !file.commit())
    return Error(kSkylarkErrorDomain, 1, QStringLiteral("Cannot write the clean-exit marker: %1").arg(file.errorString()));
  return {};
}

std::vector<InterruptedSends::Local> InterruptedSends::recordAtStart(Outbox& outbox,
                                                                    const std::function<void(const QString&)>& log) {
  std::vector<Local> marked;
  for (const Local& m : outbox.localMessages()) {
    if (!wasOnTheWire(m.sendingStatus)) continue;
    if (const Error e = outbox.markOutcomeUnknown(m); !e.ok()) {
      if (log) log(QStringLiteral("[***ERROR***] Sending outcome of %1 not recorded: %2").arg(m.rowid).arg(e.description));
      continue;
    }
    marked.push_back(m);
  }
  return marked;
}

}  // namespace skylark
