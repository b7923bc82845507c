// What a plug-in implements: the base class every Skylark plug-in derives from, loaded only inside
// skylark-plugin-host, never in the program itself. Every hook declines unless the plug-in answers.
#pragma once

#include <QByteArray>
#include <QCborMap>
#include <QCborValue>
#include <QString>
#include <QtPlugin>

#include <optional>

namespace skylark {

// One hook's answer. A plug-in that has nothing to say leaves `declined` set; `payload` carries
// bulk bytes (HTML, message data) beside the CBOR value so they are never re-encoded.
struct PluginAnswer {
  bool declined = true;
  QCborValue value;
  QByteArray payload;
  QString error;  // set when the call failed; the program shows "The plug-in NAME failed: TEXT"

  static PluginAnswer answer(QCborValue value, QByteArray payload = {}) {
    PluginAnswer a;
    a.declined = false;
    a.value = std::move(value);
    a.payload = std::move(payload);
    return a;
  }
  static PluginAnswer failure(QString text) {
    PluginAnswer a;
    a.error = std::move(text);
    return a;
  }
};

// What a plug-in may ask of the program while one of its hooks runs: requests the program carries
// out on its main thread through its own commands (trash, archive, mark read, open, reply,
// forward), for messages that call handed the plug-in. Nothing is answered; false when the
// request could not be sent or the call has made too many.
// Questions the program answers while the call waits: the selected messages, the accounts, an
// account's folders, a message's avatar. The answers are snapshots; the call's own time limit
// covers the waits.
class PluginServices {
 public:
  virtual ~PluginServices() = default;
  virtual bool request(const QString& service, const QCborMap& args) = 0;
  // The program's answer, declined when it has none; nothing when the question could not be
  // asked (no call runs, too many asked, the program went away).
  virtual std::optional<PluginAnswer> ask(const QString& service, const QCborMap& args) {
    (void)service;
    (void)args;
    return std::nullopt;
  }
};

class SLPlugin {
 public:
  virtual ~SLPlugin() = default;
  // Called once after the host made the object; `dataFolder` is the plug-in's own, private folder.
  // Answering false makes the plug-in invalid for this run.
  virtual bool Load(const QString& dataFolder) {
    (void)dataFolder;
    return true;
  }
  virtual void Enable() {}
  virtual void Disable() {}
  // One call of a declared hook; `args` is the call's snapshot (records are values, never live
  // program objects), `payload` the bulk bytes that came with it.
  virtual PluginAnswer call(const QString& hook, const QCborMap& args, const QByteArray& payload) {
    (void)hook;
    (void)args;
    (void)payload;
    return {};
  }
  // The settings form's values: read for the form, written when the user changes one, and an
  // action id when one of the form's buttons is pressed.
  virtual QCborMap settingsValues() { return {}; }
  virtual bool setSettingsValue(const QString& key, const QCborValue& value) {
    (void)key;
    (void)value;
    return false;
  }
  // Set by the host before the first call; valid during calls only.
  void setServices(PluginServices* services) { services_ = services; }

 protected:
  PluginServices* services() const { return services_; }

 private:
  PluginServices* services_ = nullptr;
};

}  // namespace skylark

// The interface id carries the framework's major version: a plug-in built for another one is
// refused by its metadata before any of its code runs.
#define SKYLARK_PLUGIN_IID "it.quill.skylark.SLPlugin/1"
Q_DECLARE_INTERFACE(skylark::SLPlugin, SKYLARK_PLUGIN_IID)
