// What the program knows of one plug-in file: its metadata as read without loading it, and the
// state the user gave it. Values, copied into each list's snapshot.
#pragma once

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace skylark {

enum class PluginStatus { Invalid = -1, Disabled = 0, Enabled = 1 };

// One item a plug-in adds to the message menus, declared in its metadata: the menus are built
// from these without calling the plug-in; choosing one calls it with the item's action.
struct PluginMenuDeclaration {
  QString action;
  QString title;
  bool operator==(const PluginMenuDeclaration&) const = default;
};

struct PluginInfo {
  QString id;
  QString path;  // the .so file, canonical
  QString name, author, description, version, supportLink;
  int api = 0;
  QStringList hooks;
  QString iconPath;  // empty when it has none
  QJsonArray settings;  // the declarative form; empty: no settings
  QList<PluginMenuDeclaration> menuItems;  // only with the menu hook declared
  QList<PluginMenuDeclaration> composerMenuItems;  // the composer's plug-in menu, with its hook declared
  // "sandbox": "bwrap": its host runs under bubblewrap, the file system read-only but for its own
  // data folder, and without the network unless it declares "network": true.
  bool sandboxed = false;
  bool network = false;
  QString refusal;  // why discovery refused the file; empty when it is a candidate
};

// One row as the plug-ins list shows it.
struct PluginRow {
  PluginInfo info;
  PluginStatus status = PluginStatus::Disabled;
  // Why the row is what it is: the refusal, "Changed since you enabled it", "Stopped after 3
  // crashes", "Could not save: …". Empty for a plain enabled or disabled plug-in.
  QString reason;
  int crashes = 0;
  bool stopped = false;

  bool valid() const { return status != PluginStatus::Invalid && !stopped; }
  bool enabled() const { return status == PluginStatus::Enabled && !stopped; }
  // "Enabled", "Disabled" or "Invalid".
  QString statusWord() const;
  // What the plug-in is given, from its declared hooks: "It is given the messages you read and
  // the messages you send."; empty when its hooks hand it nothing.
  QString givenLine() const;
};

}  // namespace skylark
