// skylark-plugin-host: runs one enabled plug-in in a process of its own, so that its crash, hang
// or runaway memory ends this process and never the program. It talks to the program over the
// socket it was given as a descriptor, one call at a time, and ends when that socket closes.
#include <QCborArray>
#include <QPluginLoader>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <mutex>
#include <unistd.h>

#include "plugins/framework/HostFrame.h"
#include "plugins/framework/SLPlugin.h"

using namespace skylark;

namespace {

bool writeAll(int fd, const QByteArray& bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

// The next frame, or nothing when the program closed the socket or broke the format.
std::optional<HostFrame> readFrame(int fd, HostFrameReader& reader) {
  for (;;) {
    if (auto frame = reader.next()) return frame;
    if (reader.broken()) return std::nullopt;
    // Read straight into the frame's buffer, as much as the frame still lacks.
    const qsizetype room = std::max<qsizetype>(65536, reader.wanted());
    const ssize_t n = ::read(fd, reader.space(room), size_t(room));
    reader.commit(n > 0 ? n : 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
  }
}

// The frame's head, then its payload as it is.
bool writeFrame(int fd, const QCborMap& header, const QByteArray& payload = {}) {
  return writeAll(fd, HostFrames::encodeHead(header, payload.size())) && writeAll(fd, payload);
}

QCborMap answerHeader(const QCborValue& id, const PluginAnswer& answer) {
  QCborMap h;
  h.insert(QStringLiteral("id"), id);
  h.insert(QStringLiteral("kind"), QStringLiteral("answer"));
  h.insert(QStringLiteral("declined"), answer.declined);
  if (!answer.value.isUndefined()) h.insert(QStringLiteral("value"), answer.value);
  if (!answer.error.isEmpty()) h.insert(QStringLiteral("error"), answer.error);
  return h;
}

// A C++ exception thrown by plug-in code becomes the call's error answer; anything worse ends
// this process, which the program counts as a crash.
PluginAnswer guarded(SLPlugin* plugin, const HostFrame& frame) {
  const QString kind = frame.header.value(QStringLiteral("kind")).toString();
  const QString hook = frame.header.value(QStringLiteral("hook")).toString();
  const QCborMap args = frame.header.value(QStringLiteral("args")).toMap();
  try {
    if (kind == QLatin1String("settings")) return PluginAnswer::answer(plugin->settingsValues());
    if (kind == QLatin1String("setSetting")) {
      const bool ok = plugin->setSettingsValue(args.value(QStringLiteral("key")).toString(),
                                               args.value(QStringLiteral("value")));
      return PluginAnswer::answer(ok);
    }
    if (kind == QLatin1String("enable")) {
      plugin->Enable();
      return PluginAnswer::answer(true);
    }
    if (kind == QLatin1String("disable")) {
      plugin->Disable();
      return PluginAnswer::answer(true);
    }
    return plugin->call(hook, args, frame.payload);
  } catch (const std::exception& e) {
    return PluginAnswer::failure(QString::fromUtf8(e.what()));
  } catch (...) {
    return PluginAnswer::failure(QStringLiteral("an unknown exception"));
  }
}

// The program's services as the running call's requests: each goes out as a frame carrying the
// call's id, at most kMaxRequests a call. A plug-in may ask from a thread of its own: the frames
// and the call's answer are written one at a time, and a request after its call ended is refused.
class HostServices final : public PluginServices {
 public:
  static constexpr int kMaxRequests = 16;
  HostServices(int fd, HostFrameReader& reader) : fd_(fd), reader_(reader) {}
  void startCall(const QCborValue& id) {
    std::lock_guard lock(mutex_);
    id_ = id;
    sent_ = 0;
  }
  // The call's answer, written under the same lock, after which the call's requests are refused.
  bool answer(const QCborMap& header, const QByteArray& payload) {
    std::lock_guard lock(mutex_);
    id_ = QCborValue();
    return writeFrame(fd_, header, payload);
  }
  bool request(const QString& service, const QCborMap& args) override {
    std::lock_guard lock(mutex_);
    if (id_.isUndefined() || sent_ >= kMaxRequests) return false;
    ++sent_;
    QCborMap h;
    h.insert(QStringLiteral("id"), id_);
    h.insert(QStringLiteral("kind"), QStringLiteral("request"));
    h.insert(QStringLiteral("service"), service);
    h.insert(QStringLiteral("args"), args);
    return writeFrame(fd_, h);
  }
  // Asked like a request, then the socket is read here until the program's reply: while a call
  // runs the loop below reads nothing, and the program sends nothing else but a cancel.
  std::optional<PluginAnswer> ask(const QString& service, const QCborMap& args) override {
    std::lock_guard lock(mutex_);
    if (id_.isUndefined() || sent_ >= kMaxRequests) return std::nullopt;
    ++sent_;
    const qint64 asked = ++asked_;
    QCborMap h;
    h.insert(QStringLiteral("id"), id_);
    h.insert(QStringLiteral("kind"), QStringLiteral("request"));
    h.insert(QStringLiteral("service"), service);
    h.insert(QStringLiteral("args"), args);
    h.insert(QStringLiteral("ask"), asked);
    if (!writeFrame(fd_, h)) return std::nullopt;
    while (const auto frame = readFrame(fd_, reader_)) {
      const QCborMap& r = frame->header;
      if (r.value(QStringLiteral("kind")).toString() != QLatin1String("reply") || r.value(QStringLiteral("ask")).toInteger() != asked)
        continue;
      PluginAnswer a;
      a.declined = r.value(QStringLiteral("declined")).toBool(true);
      a.value = r.value(QStringLiteral("value"));
      a.payload = frame->payload;
      return a;
    }
    return std::nullopt;
  }

 private:
  int fd_;
  HostFrameReader& reader_;
  qint64 asked_ = 0;
  std::mutex mutex_;
  QCborValue id_;
  int sent_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  // No application object: the host runs no event loop, and making one costs a tenth of its start.
  QStringList args;
  for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  QString pluginPath, dataFolder;
  int fd = -1;
  for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == QLatin1String("--plugin")) pluginPath = args[i + 1];
    else if (args[i] == QLatin1String("--data")) dataFolder = args[i + 1];
    else if (args[i] == QLatin1String("--fd")) fd = args[i + 1].toInt();
  }
  if (fd < 3) return 2;
  HostFrameReader reader;
  if (pluginPath.isEmpty()) {
    // Started ahead: its libraries are loaded; the program names the plug-in when it needs one.
    QCborMap standby;
    standby.insert(QStringLiteral("kind"), QStringLiteral("standby"));
    if (!writeFrame(fd, standby)) return 1;
    const auto load = readFrame(fd, reader);
    if (!load || load->header.value(QStringLiteral("kind")).toString() != QLatin1String("load")) return 0;
    pluginPath = load->header.value(QStringLiteral("plugin")).toString();
    dataFolder = load->header.value(QStringLiteral("data")).toString();
    if (pluginPath.isEmpty()) return 2;
  }

  QCborMap ready;
  ready.insert(QStringLiteral("kind"), QStringLiteral("ready"));
  QPluginLoader loader(pluginPath);
  SLPlugin* plugin = nullptr;
  if (!loader.load()) {
    ready.insert(QStringLiteral("error"), loader.errorString());
  } else if (!(plugin = qobject_cast<SLPlugin*>(loader.instance()))) {
    ready.insert(QStringLiteral("error"), QStringLiteral("The file holds no Skylark plug-in object."));
  } else {
    bool loaded = false;
    try {
      loaded = plugin->Load(dataFolder);
    } catch (...) {
    }
    if (!loaded) {
      ready.insert(QStringLiteral("error"), QStringLiteral("The plug-in refused to load."));
      plugin = nullptr;
    }
  }
  if (!writeFrame(fd, ready) || !plugin) return plugin ? 1 : 3;

  HostServices services(fd, reader);
  plugin->setServices(&services);
  while (const auto frame = readFrame(fd, reader)) {
    if (frame->header.value(QStringLiteral("kind")).toString() == QLatin1String("cancel")) continue;
    services.startCall(frame->header.value(QStringLiteral("id")));
    const PluginAnswer answer = guarded(plugin, *frame);
    if (!services.answer(answerHeader(frame->header.value(QStringLiteral("id")), answer), answer.payload)) break;
  }
  return 0;
}
