// Reading and writing General/Plugins.json.
#include "plugins/PluginApprovals.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace skylark {

namespace {

// Converts the approvals map to a JSON object keyed by plug-in identifier and back, and computes
// the hex digest an approval holds. The reading and the writing side share the same key strings,
// so a key renamed in one must be renamed in the other. No state is kept between calls, and each
// failure has its own code, 1 to 7.
constexpr qint64 kMaxFile = 4 << 20;

Error failure(int code, const QString& text) { return Error(kSkylarkErrorDomain, code, text); }

}  // namespace

Error PluginApprovals::load(const QString& file, Map* out) {
  // Emptied before the first check, so every early return leaves no approvals rather than the
  // caller's previous ones.
  out->clear();
  QFile f(file);
  if (!f.exists()) return Error::none();
  if (!f.open(QIODevice::ReadOnly)) return failure(1, QCoreApplication::translate("Plugins", "Could not read %1: %2").arg(file, f.errorString()));
  // Checked before readAll takes the file into memory; exactly 4194304 bytes still passes.
  if (f.size() > kMaxFile) return failure(2, QCoreApplication::translate("Plugins", "%1 is too large").arg(file));
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &parseError);
  if (parseError.error != QJsonParseError::NoError || !doc.isObject())
    return failure(3, QCoreApplication::translate("Plugins", "%1 is damaged: %2").arg(file, parseError.errorString()));
  const QJsonObject plugins = doc.object().value(QStringLiteral("plugins")).toObject();
  for (auto it = plugins.begin(); it != plugins.end(); ++it) {
    const QJsonObject entry = it.value().toObject();
    PluginApproval a;
    a.path = entry.value(QStringLiteral("path")).toString();
    a.sha256 = entry.value(QStringLiteral("sha256")).toString().toLatin1();
    // Anything but a JSON boolean, such as 1 or "true", reads as false, so a malformed entry stays
    // disabled.
    a.enabled = entry.value(QStringLiteral("enabled")).toBool(false);
    out->insert(it.key(), a);
  }
  return Error::none();
}

Error PluginApprovals::save(const QString& file, const Map& approvals) {
  QJsonObject plugins;
  for (auto it = approvals.begin(); it != approvals.end(); ++it) {
    QJsonObject entry;
    entry.insert(QStringLiteral("path"), it->path);
    entry.insert(QStringLiteral("sha256"), QString::fromLatin1(it->sha256));
    entry.insert(QStringLiteral("enabled"), it->enabled);
    plugins.insert(it.key(), entry);
  }
  QJsonObject root;
  root.insert(QStringLiteral("version"), 1);
  root.insert(QStringLiteral("plugins"), plugins);
  if (!QDir().mkpath(QFileInfo(file).absolutePath()))
    return failure(4, QCoreApplication::translate("Plugins", "Could not save: the folder of %1 cannot be made").arg(file));
  QSaveFile out(file);
  if (!out.open(QIODevice::WriteOnly))
    return failure(5, QCoreApplication::translate("Plugins", "Could not save: %1").arg(out.errorString()));
  // Set on the temporary file before its content, which commit then renames into place.
  out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  // The result needs no check here: QSaveFile remembers a failed write and commit then returns
  // false, leaving the old file.
  out.write(QJsonDocument(root).toJson());
  if (!out.commit()) return failure(6, QCoreApplication::translate("Plugins", "Could not save: %1").arg(out.errorString()));
  return Error::none();
}

QByteArray PluginApprovals::digestOf(const QString& path, Error* error) {
  QFile f(path);
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!f.open(QIODevice::ReadOnly) || !hash.addData(&f)) {
    if (error) *error = failure(7, QCoreApplication::translate("Plugins", "Could not read %1: %2").arg(path, f.errorString()));
    return {};
  }
  return hash.result().toHex();
}

}  // namespace skylark
