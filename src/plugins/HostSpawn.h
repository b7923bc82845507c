// Starting one skylark-plugin-host process: its socket as descriptor 3 and no other descriptor of
// the program, a clean environment, a process group of its own, and its death with the program.
#pragma once

#include <QString>
#include <QStringList>

class QLocalSocket;
class QProcess;

namespace skylark {

struct SpawnedHost {
  QProcess* process = nullptr;  // owned by the caller; not a QObject child (its destructor waits)
  QLocalSocket* socket = nullptr;  // the program's end of the host's socket, owned by the caller
  explicit operator bool() const { return process && socket; }
};

namespace HostSpawn {

// Starts the host with `arguments` (after "--fd 3"); an empty answer when no socket could be made.
// A host that cannot be executed reports it through its process's errorOccurred. With `wrapper`
// (a program and its arguments) the host is started by it, its own command line last.
SpawnedHost start(const QString& program, const QStringList& arguments, const QStringList& wrapper = {});

// The bubblewrap command line for a sandboxed host: the whole file system read-only, a private
// /tmp, /dev and /proc of its own, the plug-in's file readable and its data folder writable
// wherever they lie, no network unless `network`, and its end with the program's.
QStringList sandboxWrapper(const QString& pluginPath, const QString& dataFolder, bool network);

// Ends the host's whole group at once; `reap` waits for the kernel to take it (milliseconds: a
// SIGKILL cannot be ignored), otherwise the process object goes when it has finished.
void kill(QProcess* process, bool reap);

}  // namespace HostSpawn

}  // namespace skylark
