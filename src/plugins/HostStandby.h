// One plug-in host started ahead with no plug-in in it, so that an enabled plug-in's first call
// does not wait for a process to load its libraries: most of a host's start is the dynamic
// linking of Qt, the same for every plug-in. It runs nothing but our own code until a connection
// takes it and names the plug-in; each is used once. Kept only while an enabled plug-in has no
// host; one that ends unasked is not replaced in this run (the hosts then start as before).
#pragma once

#include <QObject>

#include "plugins/HostSpawn.h"

namespace skylark {

class HostStandby final : public QObject {
 public:
  explicit HostStandby(QString hostProgram, QObject* parent = nullptr);
  ~HostStandby() override;

  // Starts one unless one is there or standbys were given up.
  void prepare();
  // The standby for a connection to adopt (the caller owns both objects), empty without one.
  SpawnedHost take();
  // Whether it is running and has said so (it has loaded its libraries).
  bool warm() const { return warm_; }
  bool present() const { return bool(host_); }
  qint64 pid() const;

 private:
  void drop(bool giveUp);

  QString program_;
  SpawnedHost host_;
  bool warm_ = false;
  bool givenUp_ = false;
};

}  // namespace skylark
