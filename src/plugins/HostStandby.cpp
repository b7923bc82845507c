// The host started ahead of the first call.
#include "plugins/HostStandby.h"

#include <QLocalSocket>
#include <QProcess>

namespace skylark {

HostStandby::HostStandby(QString hostProgram, QObject* parent) : QObject(parent), program_(std::move(hostProgram)) {}

HostStandby::~HostStandby() { drop(false); }

void HostStandby::prepare() {
  if (host_ || givenUp_ || program_.isEmpty()) return;
  host_ = HostSpawn::start(program_, {});
  if (!host_) {
    givenUp_ = true;
    return;
  }
  warm_ = false;
  QProcess* process = host_.process;
  // Its first frame says it is up; the bytes stay in the socket for the connection to read.
  connect(host_.socket, &QLocalSocket::readyRead, this, [this] { warm_ = true; });
  connect(host_.socket, &QLocalSocket::disconnected, this, [this] { drop(true); });
  connect(process, &QProcess::finished, this, [this] { drop(true); });
  connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
    if (e == QProcess::FailedToStart) drop(true);
  });
}

SpawnedHost HostStandby::take() {
  SpawnedHost taken = host_;
  if (taken) {
    taken.socket->disconnect(this);
    taken.process->disconnect(this);
  }
  host_ = {};
  warm_ = false;
  return taken;
}

qint64 HostStandby::pid() const { return host_ ? host_.process->processId() : 0; }

void HostStandby::drop(bool giveUp) {
  if (giveUp) {
    givenUp_ = true;
    qWarning("plug-ins: the host started ahead ended by itself; hosts start at their first call in this run");
  }
  SpawnedHost host = take();
  if (!host) return;
  host.socket->abort();
  // From a signal of its own process the object is deleted later; at teardown it is reaped now.
  HostSpawn::kill(host.process, !giveUp);
  if (giveUp) host.socket->deleteLater();
  else delete host.socket;
}

}  // namespace skylark
