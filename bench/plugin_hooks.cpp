// The hook calls' costs against bare echoes in the same run: a small call through a real host
// against echoing the same frame over a socketpair to a thread; a 1-MB call against the same echo
// of 1 MB; and the main thread's longest stall while a renderer takes 1.5 s to answer (it must
// not wait for it). Wall clock; the round trips are medians of many calls.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "BenchPump.h"
#include "plugins/SLPluginManager.h"
#include "plugins/framework/HostFrame.h"

using namespace skylark;
using skylark::bench::pumpUntil;

namespace {

const QString kFaulty = QStringLiteral("org.example.skylark.faulty");
const QString kRender = QStringLiteral("slpStackMessageRenderFromHtml:message:");

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

bool writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

bool readAll(int fd, char* p, size_t n) {
  while (n > 0) {
    const ssize_t r = ::read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}

// The anchor: a thread that echoes each frame back, as a host would with nothing in between.
// Piecewise, each piece sent back as it arrives; or, with `whole`, the frame read whole before any
// of it goes back, as a hook must (it answers only once it has its whole payload).
std::vector<double> socketEcho(const QByteArray& frame, int rounds, bool whole = false) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return {};
  std::thread echo([fd = fds[1], size = frame.size(), rounds, whole] {
    QByteArray buffer(size, Qt::Uninitialized);
    // Echoed as it arrives, in pieces, so a large frame never fills both directions at once.
    for (int i = 0; i < rounds; ++i) {
      if (whole) {
        if (!readAll(fd, buffer.data(), size_t(size)) || !writeAll(fd, buffer.constData(), size_t(size))) return;
        continue;
      }
      qsizetype left = size;
      while (left > 0) {
        const ssize_t r = ::read(fd, buffer.data(), size_t(std::min<qsizetype>(left, 65536)));
        if (r <= 0 || !writeAll(fd, buffer.constData(), size_t(r))) return;
        left -= r;
      }
    }
  });
  std::vector<double> times;
  QByteArray back(frame.size(), Qt::Uninitialized);
  for (int i = 0; i < rounds; ++i) {
    QElapsedTimer t;
    t.start();
    // A frame larger than the socket's buffers is written while its echo is read, as the
    // program's event loop does; a small one in one write.
    if (frame.size() > 65536) {
      std::thread writer([&] { (void)writeAll(fds[0], frame.constData(), size_t(frame.size())); });
      const bool ok = readAll(fds[0], back.data(), size_t(back.size()));
      writer.join();
      if (!ok) break;
    } else if (!writeAll(fds[0], frame.constData(), size_t(frame.size())) || !readAll(fds[0], back.data(), size_t(back.size()))) {
      break;
    }
    times.push_back(double(t.nsecsElapsed()) / 1e3);
  }
  echo.join();
  ::close(fds[0]);
  ::close(fds[1]);
  return times;
}

std::vector<double> hookCalls(SLPluginManager& manager, const QCborMap& args, const QByteArray& payload, int rounds) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    bool answered = false;
    QElapsedTimer t;
    t.start();
    manager.call(kFaulty, kRender, args, payload, [&](PluginAnswer) { answered = true; });
    if (!pumpUntil([&] { return answered; })) break;
    times.push_back(double(t.nsecsElapsed()) / 1e3);
  }
  return times;
}

QByteArray frameOf(const QCborMap& args, const QByteArray& payload) {
  QCborMap header;
  header.insert(QStringLiteral("id"), 1);
  header.insert(QStringLiteral("kind"), QStringLiteral("call"));
  header.insert(QStringLiteral("hook"), kRender);
  header.insert(QStringLiteral("args"), args);
  header.insert(QStringLiteral("payload"), payload.size());
  return HostFrames::encode(header, payload);
}

}  // namespace

int main(int argc, char** argv) {
#ifndef SKYLARK_TEST_PLUGIN_FAULTY
  std::fprintf(stderr, "bench_plugin_hooks needs the tests' faulty plug-in (configure with tests)\n");
  return 1;
#else
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  const QString folder = dir.filePath(QStringLiteral("Plugins"));
  QDir().mkpath(folder);
  QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  const QString file = QDir(folder).filePath(QStringLiteral("faulty.so"));
  QFile::copy(QStringLiteral(SKYLARK_TEST_PLUGIN_FAULTY), file);
  QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  SLPluginManager manager({folder, dir.filePath(QStringLiteral("General/Plugins.json")), dir.filePath(QStringLiteral("PluginsData")),
                           QStringLiteral(SKYLARK_TEST_PLUGIN_HOST), true});
  bool ready = false;
  manager.refresh([&] { ready = true; });
  pumpUntil([&] { return ready; });
  bool enabled = false;
  manager.setEnabled(kFaulty, true, [&](Error) { enabled = true; });
  pumpUntil([&] { return enabled; });

  QCborMap small;
  small.insert(QStringLiteral("message"), QCborMap{{QStringLiteral("idx"), 7}, {QStringLiteral("senderAddress"), QStringLiteral("ann@example.org")}});
  const QByteArray smallPayload(200, 'x');
  const QByteArray mb(1 << 20, 'm');
  hookCalls(manager, small, smallPayload, 50);  // the host started and warm
  const double hookSmall = median(hookCalls(manager, small, smallPayload, 2000));
  const double echoSmall = median(socketEcho(frameOf(small, smallPayload), 2000));
  const double hookMb = median(hookCalls(manager, small, mb, 50)) / 1e3;
  const double echoMb = median(socketEcho(frameOf(small, mb), 50)) / 1e3;
  const double wholeMb = median(socketEcho(frameOf(small, mb), 50, true)) / 1e3;

  // The main thread's longest gap between turns while a renderer takes 1.5 s.
  double stall = 0;
  {
    QElapsedTimer since;
    since.start();
    qint64 last = since.nsecsElapsed();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
      const qint64 now = since.nsecsElapsed();
      stall = std::max(stall, double(now - last) / 1e6);
      last = now;
    });
    tick.start(1);
    bool answered = false;
    QElapsedTimer t;
    t.start();
    last = since.nsecsElapsed();
    manager.call(kFaulty, kRender, {{QStringLiteral("do"), QStringLiteral("slow")}}, smallPayload,
                 [&](PluginAnswer) { answered = true; });
    pumpUntil([&] { return answered; });
    std::printf("render_answer_ms: %.1f\n", double(t.nsecsElapsed()) / 1e6);
  }

  std::printf("hook_small_roundtrip_us: %.1f\n", hookSmall);
  std::printf("anchor_socketpair_echo_us: %.1f\n", echoSmall);
  std::printf("hook_small_ratio: %.2f\n", echoSmall > 0 ? hookSmall / echoSmall : 0);
  std::printf("hook_1mb_roundtrip_ms: %.3f\n", hookMb);
  std::printf("anchor_socket_echo_1mb_ms: %.3f\n", echoMb);
  std::printf("hook_1mb_ratio: %.2f\n", echoMb > 0 ? hookMb / echoMb : 0);
  // The floor of any answer that needs the whole payload first: the same echo, read whole, then sent.
  std::printf("anchor_socket_whole_echo_1mb_ms: %.3f\n", wholeMb);
  std::printf("hook_1mb_ratio_to_whole_echo: %.2f\n", wholeMb > 0 ? hookMb / wholeMb : 0);
  std::printf("render_main_stall_ms: %.2f\n", stall);
  return 0;
#endif
}
