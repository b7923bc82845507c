// The test suite's misbehaving plug-in: the call's "do" argument says how it fails (crash, hang,
// throw, garbage); any other call answers the payload unchanged.
#include <QCborMap>
#include <QObject>

#include <csignal>
#include <stdexcept>
#include <unistd.h>

#include "plugins/framework/SLPlugin.h"

class FaultyPlugin final : public QObject, public skylark::SLPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "it.quill.skylark.SLPlugin/1" FILE "plugin.json")
  Q_INTERFACES(skylark::SLPlugin)

 public:
  skylark::PluginAnswer call(const QString&, const QCborMap& args, const QByteArray& payload) override {
    const QString what = args.value(QStringLiteral("do")).toString();
    if (what == QLatin1String("crash")) ::raise(SIGSEGV);
    if (what == QLatin1String("hang"))
      for (;;) ::pause();
    if (what == QLatin1String("throw")) throw std::runtime_error("thrown on purpose");
    if (what == QLatin1String("garbage")) {
      // Straight onto the host's socket, past the framework: bytes that are no frame.
      const char junk[] = "\x00\x00\x00\x08garbage!";
      (void)!::write(3, junk, sizeof junk - 1);
    }
    return skylark::PluginAnswer::answer(true, payload);
  }
};

#include "FaultyPlugin.moc"
