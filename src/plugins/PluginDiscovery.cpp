// Discovery: the folder walk at two depths, the file checks, and the metadata read without loading.
#include "plugins/PluginDiscovery.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QCborArray>
#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include "plugins/PluginMetadata.h"
#include "plugins/framework/PluginHooks.h"
#include "plugins/framework/SLPlugin.h"

namespace skylark {

namespace {

// Lists candidate files, then puts each through the file checks, the metadata checks and the
// duplicate check, in that order. The refusal text carries the state between these steps: the next
// one runs only while it is empty, and the first reason found is the one shown. A refused
// candidate still gets its row. Nothing is kept between two discoveries.
QString tr(const char* text) { return QCoreApplication::translate("Plugins", text); }

// Separates two refusals: an id without this prefix belongs to some other program's plug-in, one
// with it but a different ending to another version of Skylark.
const QString kIidPrefix = QStringLiteral("it.quill.skylark.SLPlugin/");

constexpr int kMaxMenuItems = 20;

QString anotherVersion() { return tr("Built for another version of Skylark"); }

// The metadata checks of one candidate that passed the file checks; fills `info` or its refusal.
// The settings form stays CBOR in `settings` until the row is known to be kept.
void readMetadata(PluginInfo& info, QCborArray& settings) {
  const PluginMetadata meta = PluginMetadata::read(info.path);
  const QString& iid = meta.iid;
  if (iid.isEmpty()) {
    info.refusal = tr("Not a Skylark plug-in");
    return;
  }
  if (!iid.startsWith(kIidPrefix)) {
    info.refusal = tr("Not a Skylark plug-in: it is made for %1").arg(iid.left(100));
    return;
  }
  const QCborMap& data = meta.data;
  // A missing "api" reads as 0, which never equals kApiVersion, so it is refused below.
  info.api = int(data.value(QStringLiteral("api")).toInteger(0));
  if (iid != QLatin1String(SKYLARK_PLUGIN_IID) || info.api != PluginDiscovery::kApiVersion) {
    info.refusal = anotherVersion();
    return;
  }
  auto text = [&](const char* key) { return data.value(QLatin1String(key)).toString().left(2000); };
  // Not shortened like the texts: a cut identifier could equal another plug-in's, so an overlong
  // one is refused instead.
  info.id = data.value(QStringLiteral("id")).toString();
  info.name = text("name");
  info.author = text("author");
  info.description = text("description");
  info.version = text("version");
  info.supportLink = text("supportlink");
  // At least two parts joined by dots: "org.example.my_tool" passes, "tool" and "org..tool" do
  // not, nor does "my_org.tool", since the first part takes no underscore.
  static const QRegularExpression reverseDomain(QStringLiteral("^[A-Za-z0-9-]+(\\.[A-Za-z0-9_-]+)+$"));
  if (info.id.size() > 200 || !reverseDomain.match(info.id).hasMatch()) {
    info.refusal = tr("Its identifier is missing or malformed");
    return;
  }
  if (info.name.isEmpty()) info.name = info.id;
  for (const QCborValue& value : data.value(QStringLiteral("hooks")).toArray()) {
    const QString hook = value.toString();
    // One unknown hook refuses the whole plug-in; a hook declared twice is merely kept once.
    if (!PluginHooks::known(hook)) {
      info.refusal = anotherVersion() + tr(" (it declares the hook \"%1\")").arg(hook.left(100));
      return;
    }
    if (!info.hooks.contains(hook)) info.hooks << hook;
  }
  // An icon is a file beside the plug-in, never a path that leaves its folder.
  const QString icon = data.value(QStringLiteral("icon")).toString();
  if (!icon.isEmpty() && !icon.contains(u'/') && icon != QLatin1String("..")) {
    const QString iconPath = QFileInfo(info.path).dir().filePath(icon);
    // A missing icon is no reason to refuse, iconPath just stays empty. The name "." gets past the
    // test above but is a folder, so it is dropped here.
    if (QFileInfo(iconPath).isFile()) info.iconPath = iconPath;
  }
  // A sandbox this program cannot give is refused rather than run without one.
  const QString sandbox = data.value(QStringLiteral("sandbox")).toString(QStringLiteral("none"));
  if (sandbox == QLatin1String("bwrap")) {
    info.sandboxed = true;
  } else if (sandbox != QLatin1String("none")) {
    info.refusal = tr("It asks for a sandbox this program does not know: %1").arg(sandbox.left(100));
    return;
  }
  info.network = data.value(QStringLiteral("network")).toBool(false);
  settings = data.value(QStringLiteral("settings")).toArray();
  // Menu items: a few, each with a short title and action, for a plug-in that takes the calls:
  // the message menus' and the composer's.
  const auto declared = [&data](const char* key, QList<PluginMenuDeclaration>& into) {
    for (const QCborValue& value : data.value(QLatin1String(key)).toArray()) {
      const QCborMap item = value.toMap();
      const PluginMenuDeclaration d{item.value(QStringLiteral("action")).toString().left(100),
                                    item.value(QStringLiteral("title")).toString().left(200)};
      // An incomplete item is skipped without using up the limit: of 25 complete ones the first 20
      // are kept.
      if (!d.action.isEmpty() && !d.title.isEmpty() && into.size() < kMaxMenuItems) into << d;
    }
  };
  if (info.hooks.contains(QStringLiteral("slpMenuActionItem:"))) declared("menu", info.menuItems);
  if (info.hooks.contains(QStringLiteral("slpMenuComposerItem:"))) declared("composerMenu", info.composerMenuItems);
}

}  // namespace

QString PluginDiscovery::unsafeReason(const QString& path) {
  struct stat st {};
  // lstat looks at the link itself; stat would follow it and the next test could never be true.
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return tr("Cannot be read");
  if (S_ISLNK(st.st_mode)) return tr("A symbolic link");
  if (st.st_uid != ::geteuid()) return tr("Not owned by you");
  // Mode 0664 has the group's write bit and is refused; 0755 passes.
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return tr("Writable by other users");
  return {};
}

QList<PluginInfo> PluginDiscovery::discover(const QString& folder) {
  QList<PluginInfo> found;
  QDir dir(folder);
  if (!dir.exists()) return found;
  // An unsafe folder does not end the search: its reason is applied to every candidate below, so
  // the user sees why each is refused.
  const QString folderReason = unsafeReason(folder);
  QStringList candidates;
  QHash<QString, QString> subfolderReason;
  const QStringList names = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
  for (const QString& name : names) {
    const QString path = dir.filePath(name);
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) continue;
    // Tested by name before type, so a folder called "x.so" becomes a candidate too and is refused
    // later as not a regular file.
    if (name.endsWith(QLatin1String(".so"))) {
      candidates << path;
    } else if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) {
      // `<name>/<name>.so`: the plug-in's own folder; the folder must be as safe as the file.
      const QString inner = QDir(path).filePath(name + QStringLiteral(".so"));
      struct stat innerStat {};
      if (::lstat(QFile::encodeName(inner).constData(), &innerStat) != 0) continue;
      candidates << inner;
      // For a linked folder this records the symbolic link, so its plug-in is listed as refused
      // rather than missing.
      subfolderReason.insert(inner, unsafeReason(path));
    }
    if (candidates.size() >= kMaxCandidates) break;
  }
  // Path order differs from the name order above: "mail" lists before "mail.so", yet "mail.so"
  // sorts before "mail/mail.so". It also decides which of two equal identifiers wins, the first.
  std::sort(candidates.begin(), candidates.end());
  QHash<QString, QString> pathOfId;
  for (const QString& path : candidates) {
    PluginInfo info;
    info.path = path;
    // Stands in for the declared name on rows that the file checks refuse.
    info.name = QFileInfo(path).completeBaseName();
    QString reason = folderReason.isEmpty() ? subfolderReason.value(path) : folderReason;
    if (!reason.isEmpty()) reason = tr("Its folder: %1").arg(reason);
    else reason = unsafeReason(path);
    // isFile follows links, so it must come after unsafeReason has refused them.
    if (reason.isEmpty() && !QFileInfo(path).isFile()) reason = tr("Not a regular file");
    info.refusal = reason;
    QCborArray settings;
    if (info.refusal.isEmpty()) readMetadata(info, settings);
    if (info.refusal.isEmpty()) {
      // Only accepted plug-ins enter the map, so a refused file does not block a good one with the
      // same identifier.
      if (const auto it = pathOfId.constFind(info.id); it != pathOfId.cend())
        info.refusal = tr("Another plug-in has the same identifier: %1").arg(*it);
      else
        pathOfId.insert(info.id, path);
    }
    // Waits for the duplicate check, the last step that can refuse a row.
    if (info.refusal.isEmpty()) info.settings = settings.toJsonArray();
    found << info;
  }
  return found;
}

}  // namespace skylark
