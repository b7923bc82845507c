// Application and machine facts from uname, sysfs and sysconf.
#include "core/Info.h"

#include <QFile>
#include <sys/utsname.h>
#include <unistd.h>

#include "core/Const.h"
#include "core/LogSink.h"

#ifndef SKYLARK_APP_VERSION
// Collects the application's version and the machine's kernel version, model and memory into
// Info's locked fields, once, when the shared instance is first asked for.
#define SKYLARK_APP_VERSION "0.0.0"
#endif

namespace skylark {

QString ApplicationVersion() { return QStringLiteral(SKYLARK_APP_VERSION); }

Info& Info::sharedInfo() {
  // The static's initializer runs once even with several threads calling. Nothing reached from
  // Initialize may call sharedInfo, as that would re-enter it.
  static Info* instance = [] {
    auto* info = new Info;  // lives until the program ends
    info->Initialize();
    return info;
  }();
  return *instance;
}

// "6.1" gives "6.1.0", and "6.x.3" gives "6.0.0" because reading stops at the "x".
QString Info::VersionFromRelease(const QString& release) {
  int parts[3] = {0, 0, 0};
  // Each number is read on its own; the first part that is not a number ends the reading.
  const QStringList fields = release.section(QLatin1Char('-'), 0, 0).split(QLatin1Char('.'));
  for (int i = 0; i < 3 && i < fields.size(); ++i) {
    bool ok = false;
    const int n = fields[i].toInt(&ok);
    if (!ok) break;
    parts[i] = n;
  }
  return QStringLiteral("%1.%2.%3").arg(parts[0]).arg(parts[1]).arg(parts[2]);
}

QString Info::HardwareModelFromFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("");
  const QString model = QString::fromUtf8(file.readLine(256)).trimmed();
  return model.isNull() ? QStringLiteral("") : model;
}

// The division truncates: 8,589,934,592 bytes give "8".
QString Info::RamText(quint64 bytes) { return QString::number(bytes / 1000000000ULL); }

void Info::Initialize() {
  setAppVersion(ApplicationVersion());
  setAppId(kApplicationId);

  struct utsname names {};
  // When uname fails, the null string yields "0.0.0".
  setVersion(VersionFromRelease(uname(&names) == 0 ? QString::fromUtf8(names.release) : QString()));

  setSystem(HardwareModelFromFile(QStringLiteral("/sys/class/dmi/id/product_name")));

  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  // sysconf reports failure as -1, which becomes 0 bytes; widening before the multiplication
  // avoids overflow where long is 32 bits.
  const quint64 bytes = (pages > 0 && pageSize > 0) ? quint64(pages) * quint64(pageSize) : 0;
  setRam(RamText(bytes));

  // Comes last because it reads back the fields set above.
  SystemLog(kLogWordDebug, QStringLiteral("Skylark Type:%1 OSX:%2 Version:%3")
                               .arg(Const::sharedConst().runType(), version(), appVersion()));
}

}  // namespace skylark
