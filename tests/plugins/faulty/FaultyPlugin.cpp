// The test suite's misbehaving plug-in: the call's "do" argument says how it fails (crash, hang,
// throw, garbage); any other call answers the payload unchanged. Each new-mail notice it hears is
// written as the message's row id to "notified.txt" in its data folder.
#include <QCborMap>
#include <QDir>
#include <QFile>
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
  bool Load(const QString& dataFolder) override {
    data_ = dataFolder;
    return true;
  }
  skylark::PluginAnswer call(const QString& hook, const QCborMap& args, const QByteArray& payload) override {
    if (hook == QLatin1String("slpQueueNotify:")) {
      QFile heard(QDir(data_).filePath(QStringLiteral("notified.txt")));
      if (heard.open(QIODevice::Append))
      {
        const QCborMap message = args.value(QStringLiteral("message")).toMap();
        heard.write(QByteArray::number(message.value(QStringLiteral("idx")).toInteger()) + ' ' +
                    message.value(QStringLiteral("sender")).toMap().value(QStringLiteral("address")).toString().toUtf8() + "\n");
      }
      return skylark::PluginAnswer::answer(true);
    }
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

 private:
  QString data_;
};

#include "FaultyPlugin.moc"
