// The test suite's plug-in that asks for a sandbox. Each call tries what its arguments name and
// answers what worked: a file written in its own data folder ("data"), a file written at "path"
// ("outside"), a TCP connection to 127.0.0.1 at "port" ("network").
#include <QCborMap>
#include <QDir>
#include <QFile>
#include <QObject>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "plugins/framework/SLPlugin.h"

class BoxedPlugin final : public QObject, public skylark::SLPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "it.quill.skylark.SLPlugin/1" FILE "plugin.json")
  Q_INTERFACES(skylark::SLPlugin)

 public:
  bool Load(const QString& dataFolder) override {
    data_ = dataFolder;
    return true;
  }
  skylark::PluginAnswer call(const QString&, const QCborMap& args, const QByteArray&) override {
    QCborMap tried;
    tried.insert(QStringLiteral("data"), writes(QDir(data_).filePath(QStringLiteral("boxed.txt"))));
    const QString path = args.value(QStringLiteral("path")).toString();
    if (!path.isEmpty()) tried.insert(QStringLiteral("outside"), writes(path));
    if (const qint64 port = args.value(QStringLiteral("port")).toInteger(0); port > 0) tried.insert(QStringLiteral("network"), connects(quint16(port)));
    return skylark::PluginAnswer::answer(tried);
  }

 private:
  static bool writes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("boxed\n") == 6;
  }
  static bool connects(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    ::close(fd);
    return ok;
  }

  QString data_;
};

#include "BoxedPlugin.moc"
