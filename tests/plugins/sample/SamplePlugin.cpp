// The test suite's well-behaved plug-in: it adds a footer to rendered messages, a header line to
// the messages sent, and keeps three settings. Its static initialiser leaves a marker beside its file, so a test can tell whether the
// program (or anything else) ran its code.
#include <QCborMap>
#include <QFile>
#include <QObject>

#include <dlfcn.h>

#include "plugins/framework/SLPlugin.h"

namespace {

int leaveMarker() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&leaveMarker), &info) && info.dli_fname) {
    QFile marker(QString::fromLocal8Bit(info.dli_fname) + QStringLiteral(".ran"));
    if (marker.open(QIODevice::WriteOnly | QIODevice::Append)) marker.write("loaded\n");
  }
  return 1;
}
const int marked = leaveMarker();

}  // namespace

class SamplePlugin final : public QObject, public skylark::SLPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "it.quill.skylark.SLPlugin/1" FILE "plugin.json")
  Q_INTERFACES(skylark::SLPlugin)

 public:
  skylark::PluginAnswer call(const QString& hook, const QCborMap& args, const QByteArray& payload) override {
    (void)args;
    (void)marked;
    // Outgoing mail gets a header line of its own in front of the message's.
    if (hook == QLatin1String("slpStackSendRfc:composer:"))
      return skylark::PluginAnswer::answer(QStringLiteral("replaced"), "X-Sample: sent through the sample\r\n" + payload);
    if (hook != QLatin1String("slpStackMessageRenderFromHtml:message:")) return {};
    const QString footer = values_.value(QStringLiteral("footer")).toString(QStringLiteral("Rendered by the sample"));
    return skylark::PluginAnswer::answer(true, payload + "<p class=\"sample\">" + footer.toHtmlEscaped().toUtf8() + "</p>");
  }
  QCborMap settingsValues() override { return values_; }
  bool setSettingsValue(const QString& key, const QCborValue& value) override {
    if (key == QLatin1String("reset")) {
      values_ = {};
      return true;
    }
    values_.insert(key, value);
    return true;
  }

 private:
  QCborMap values_;
};

#include "SamplePlugin.moc"
