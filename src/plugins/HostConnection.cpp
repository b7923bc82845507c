// Starting, feeding and watching one plug-in host.
#include "plugins/HostConnection.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QProcess>
#include <QTimer>

#include <csignal>

namespace skylark {

namespace {

// One list for all connections in the program, indexed by the crash count less one and held at its
// last entry.
std::vector<int>& backOff() {
  static std::vector<int> ms{1000, 5000, 30000};
  return ms;
}

constexpr int kReadyLimitMs = 10000;
constexpr qint64 kStderrPerMinute = 64 * 1024;

}  // namespace

// Changes the waits of every connection, and takes effect at the next crash; a wait already
// running keeps its length.
void HostConnection::setBackOffForTesting(std::vector<int> ms) { backOff() = std::move(ms); }

HostConnection::HostConnection(Config config, QObject* parent) : QObject(parent), config_(std::move(config)) {
  limit_ = new QTimer(this);
  limit_->setSingleShot(true);
  // One timer serves both limits, since a call is only sent once the host is ready: with a call in
  // flight it is the answer that is late, otherwise the start.
  connect(limit_, &QTimer::timeout, this, [this] {
    if (inFlight_) hostEnded(tr("it did not answer in time"));
    else if (!ready_) hostEnded(tr("it did not start in time"));
  });
  restart_ = new QTimer(this);
  restart_->setSingleShot(true);
  connect(restart_, &QTimer::timeout, this, [this] { pump(); });
}

HostConnection::~HostConnection() {
  // Each caller still waiting hears of the end before the host is taken down. The signals are cut
  // next, so that killing the host is not counted as a crash.
  failAll(tr("The program is closing."));
  if (socket_) socket_->disconnect(this);
  if (process_) process_->disconnect(this);
  // SIGKILL cannot be ignored: the wait is for the kernel to reap it, a few milliseconds.
  HostSpawn::kill(process_, true);
}

qint64 HostConnection::hostPid() const {
  return process_ && process_->state() != QProcess::NotRunning ? process_->processId() : 0;
}

void HostConnection::call(const QString& kind, const QString& hook, const QCborMap& args, const QByteArray& payload,
                          int limitMs, Done done) {
  // Refused calls never reach the queue, and their callback runs before this returns. A payload of
  // exactly kMaxPayload is still accepted.
  if (stopped_ || !invalid_.isEmpty() || payload.size() > HostFrames::kMaxPayload) {
    PluginAnswer a = PluginAnswer::failure(stopped_ ? tr("Stopped after %1 crashes").arg(kCrashesToStop)
                                                    : !invalid_.isEmpty() ? invalid_ : tr("The data is too large."));
    if (done) done(std::move(a));
    return;
  }
  QCborMap header;
  // The host must send this number back with its answer and its requests, which is how readFrames
  // ties them to the call.
  const qint64 id = nextId_++;
  header.insert(QStringLiteral("id"), id);
  header.insert(QStringLiteral("kind"), kind);
  if (!hook.isEmpty()) header.insert(QStringLiteral("hook"), hook);
  header.insert(QStringLiteral("args"), args);
  queue_.push_back(Pending{id, header, payload, limitMs, std::move(done)});
  pump();
}

// Sends the next call if it can, and otherwise does what brings that nearer: starts a host or arms
// the restart timer. One call is in flight at a time, so this is called again after each change
// that could let the queue move.
void HostConnection::pump() {
  if (inFlight_ || queue_.empty() || stopped_) return;
  if (!process_) {
    if (!notBefore_.hasExpired()) {
      // The deadline may pass between the two lines, hence the floor of 1 ms. Starting the timer
      // again replaces its earlier run, so many waiting calls still cause one restart.
      restart_->start(int(std::max<qint64>(1, notBefore_.remainingTime())));
      return;
    }
    start();
    return;
  }
  // The host is still loading; its "ready" frame calls pump() again.
  if (!ready_) return;
  inFlight_ = std::make_unique<Pending>(std::move(queue_.front()));
  queue_.pop_front();
  // The head, then the payload as it is: a megabyte is not copied into a frame first.
  socket_->write(HostFrames::encodeHead(inFlight_->header, inFlight_->payload.size()));
  if (!inFlight_->payload.isEmpty()) socket_->write(inFlight_->payload);
  // The limit counts from the sending, not from the queueing: a call with 2000 ms that waited 3 s
  // behind another still has its full 2 s.
  limit_->start(inFlight_->limitMs);
}

void HostConnection::start() {
  ready_ = false;
  // Half a frame left from the last host would put the new host's bytes out of step.
  reader_ = HostFrameReader();
  // A sandbox wrapper is built from the plug-in's own paths when the process starts, while a
  // standby learns its plug-in only afterwards; sandboxed plug-ins therefore always get a new
  // process. An empty standby falls through to that as well.
  if (SpawnedHost standby = config_.takeStandby && !config_.sandboxed ? config_.takeStandby() : SpawnedHost{}) {
    adopt(standby);
    // The standby loads the plug-in it is named here, then answers as a host started for it.
    QCborMap load;
    load.insert(QStringLiteral("kind"), QStringLiteral("load"));
    load.insert(QStringLiteral("plugin"), config_.pluginPath);
    load.insert(QStringLiteral("data"), config_.dataFolder);
    socket_->write(HostFrames::encode(load));
    // What it said while it waited is already read from the socket: no new signal brings it.
    if (socket_->bytesAvailable() > 0) QMetaObject::invokeMethod(this, &HostConnection::readFrames, Qt::QueuedConnection);
  } else {
    SpawnedHost host = HostSpawn::start(config_.hostProgram,
                                        {QStringLiteral("--plugin"), config_.pluginPath, QStringLiteral("--data"), config_.dataFolder},
                                        config_.sandboxed ? HostSpawn::sandboxWrapper(config_.pluginPath, config_.dataFolder, config_.network) : QStringList());
    if (!host) {
      // Fails the whole queue without counting a crash or setting a wait, so the next call tries
      // again.
      failAll(tr("The plug-in %1 could not be started: no socket.").arg(config_.name));
      return;
    }
    adopt(host);
  }
  // Covers the time up to "ready" for both ways of starting, the standby's load included.
  limit_->start(kReadyLimitMs);
}

// Takes over the socket and the process and wires their signals. One ending may be reported by
// several of them; hostEnded() counts the first and ignores the rest.
void HostConnection::adopt(SpawnedHost host) {
  socket_ = host.socket;
  socket_->setParent(this);
  process_ = host.process;
  connect(socket_, &QLocalSocket::readyRead, this, &HostConnection::readFrames);
  connect(socket_, &QLocalSocket::disconnected, this, [this] { hostEnded(tr("it ended")); });
  connect(process_, &QProcess::readyReadStandardError, this, [this, p = QPointer<QProcess>(process_)] {
    if (!p) return;
    // Read even when the budget is spent, so that unread output does not pile up in the process's
    // buffer.
    const QByteArray text = p->readAllStandardError();
    // The minute starts with the first output after the last one ran out. Of 70000 bytes arriving
    // at once, 65536 are logged and 4464 dropped, as is all that follows until the 60 s are over.
    if (stderrWindow_.hasExpired()) {
      stderrWindow_.setRemainingTime(60000);
      stderrBudget_ = kStderrPerMinute;
    }
    if (stderrBudget_ <= 0) return;
    const QByteArray shown = text.left(stderrBudget_);
    stderrBudget_ -= shown.size();
    qWarning("plug-in %s: %s", qPrintable(config_.name), shown.trimmed().constData());
  });
  // Kept for comparison: a late signal from a host that was already replaced must not end the
  // present one.
  QProcess* started = process_;
  connect(process_, &QProcess::finished, this, [this, started] {
    if (started == process_) hostEnded(tr("it ended"));
  });
  connect(process_, &QProcess::errorOccurred, this, [this, started](QProcess::ProcessError e) {
    // QProcess does not emit finished() for a failed start, so that case is taken here; a crash
    // does emit it and is handled above.
    if (e == QProcess::FailedToStart && started == process_) hostEnded(tr("skylark-plugin-host could not be started"));
  });
  // A start that failed at once said so before anything here listened.
  if (process_->state() == QProcess::NotRunning)
    QMetaObject::invokeMethod(
        this,
        [this, started] {
          // The host may have been dropped while this was queued; the comparison comes before any
          // use of the pointer.
          if (started != process_) return;
          hostEnded(started->error() == QProcess::FailedToStart ? tr("skylark-plugin-host could not be started") : tr("it ended"));
        },
        Qt::QueuedConnection);
}

void HostConnection::readFrames() {
  // A queued call can arrive after the host was dropped.
  if (!socket_) return;
  // Straight into the frame's buffer, which is sized for the whole frame once its header is read.
  if (const qint64 available = socket_->bytesAvailable(); available > 0) {
    const qint64 n = socket_->read(reader_.space(available), available);
    reader_.commit(n > 0 ? n : 0);
  }
  // One signal may bring several frames, or only part of one; the loop handles the whole ones and
  // leaves the rest in the reader.
  while (auto frame = reader_.next()) {
    const QString kind = frame->header.value(QStringLiteral("kind")).toString();
    if (kind == QLatin1String("standby") && !ready_) {
      continue;  // a host started ahead saying it waited; its answer to the load follows
    } else if (kind == QLatin1String("ready")) {
      const QString error = frame->header.value(QStringLiteral("error")).toString();
      if (!error.isEmpty()) {
        // Set before the callbacks run, so a caller that tries again from its callback is refused
        // in call(). A plug-in that cannot load is not counted as a crash and is not started again
        // by later calls.
        invalid_ = error.left(500);
        dropHost();
        failAll(invalid_);
        if (onStateChanged) onStateChanged();
        return;
      }
      ready_ = true;
      limit_->stop();
      pump();
    } else if (kind == QLatin1String("answer") && inFlight_ &&
               frame->header.value(QStringLiteral("id")).toInteger() == inFlight_->id) {
      limit_->stop();
      PluginAnswer a;
      // An answer without the "declined" key counts as declined.
      a.declined = frame->header.value(QStringLiteral("declined")).toBool(true);
      a.value = frame->header.value(QStringLiteral("value"));
      a.error = frame->header.value(QStringLiteral("error")).toString().left(2000);
      if (!a.error.isEmpty()) a.error = tr("The plug-in %1 failed: %2").arg(config_.name, a.error);
      a.payload = std::move(frame->payload);
      // Taken out of inFlight_ before the callback runs, since that may make another call, which
      // pump() can then send at once.
      auto pending = std::move(inFlight_);
      finish(*pending, std::move(a));
      pump();
      // The callback may have closed the connection, and then no further frame may be handled.
      if (!socket_) return;
    } else if (kind == QLatin1String("request") && inFlight_ &&
               frame->header.value(QStringLiteral("id")).toInteger() == inFlight_->id) {
      // Only during a call, for that call: a request out of turn ends the host like any other frame.
      const QString service = frame->header.value(QStringLiteral("service")).toString().left(100);
      const QCborMap args = frame->header.value(QStringLiteral("args")).toMap();
      const QCborValue asked = frame->header.value(QStringLiteral("ask"));
      if (asked.isInteger()) {
        // A question: always answered, declined past the count, so the call never waits on us.
        const qint64 call = inFlight_->id;
        // The reply may be given long after this frame, even once the connection is gone; the
        // pointer and the call's id let a late one be dropped.
        QPointer<HostConnection> self(this);
        Reply send = [self, call, asked = asked.toInteger()](PluginAnswer answer, const QCborArray& handed) {
          if (self) self->reply(call, asked, std::move(answer), handed);
        };
        if (++inFlight_->requests <= kMaxRequests && onAsk) onAsk(service, args, inFlight_->header.value(QStringLiteral("args")).toMap(), std::move(send));
        else send({}, {});
      } else if (++inFlight_->requests <= kMaxRequests && onRequest) {
        // Requests without an "ask" number get no reply, and those past the count are dropped
        // silently. They share that count with the questions.
        onRequest(service, args, inFlight_->header.value(QStringLiteral("args")).toMap());
      }
    } else {
      // Also reached by an answer with the wrong id, for instance one to a call that is no longer
      // in flight.
      hostEnded(tr("it answered out of turn"));
      return;
    }
  }
  // Checked after the loop, so whole frames that came before the damage still count.
  if (reader_.broken()) hostEnded(tr("it answered garbage (%1)").arg(reader_.fault()));
}

void HostConnection::reply(qint64 call, qint64 asked, PluginAnswer answer, const QCborArray& handed) {
  // A call that ended (answered, timed out, its host gone) is told nothing.
  if (!inFlight_ || inFlight_->id != call || !socket_) return;
  if (!handed.isEmpty()) {
    // What was handed over is added to the call's own arguments, which later requests of the same
    // call are passed, so their handlers see it as granted.
    QCborMap args = inFlight_->header.value(QStringLiteral("args")).toMap();
    QCborArray granted = args.value(QStringLiteral("granted")).toArray();
    for (const QCborValue& m : handed) {
      // The limit is on the total, including what the call was granted at its start.
      if (granted.size() >= kMaxHanded) break;
      granted.append(m);
    }
    args.insert(QStringLiteral("granted"), granted);
    inFlight_->header.insert(QStringLiteral("args"), args);
  }
  QCborMap h;
  h.insert(QStringLiteral("id"), call);
  h.insert(QStringLiteral("kind"), QStringLiteral("reply"));
  h.insert(QStringLiteral("ask"), asked);
  h.insert(QStringLiteral("declined"), answer.declined);
  if (!answer.value.isUndefined()) h.insert(QStringLiteral("value"), answer.value);
  socket_->write(HostFrames::encodeHead(h, answer.payload.size()));
  if (!answer.payload.isEmpty()) socket_->write(answer.payload);
}

void HostConnection::finish(Pending& pending, PluginAnswer answer) {
  if (pending.done) {
    // Moved out first, so the callback runs at most once.
    auto done = std::move(pending.done);
    done(std::move(answer));
  }
}

// Lets go of the host without counting a crash or telling any caller; that is left to whoever
// calls this.
void HostConnection::dropHost() {
  limit_->stop();
  ready_ = false;
  if (socket_) {
    // Before abort(), which can emit disconnected() and would lead back into hostEnded().
    socket_->disconnect(this);
    socket_->abort();
    socket_->deleteLater();
    socket_ = nullptr;
  }
  if (process_) {
    QProcess* p = process_;
    process_ = nullptr;
    p->disconnect(this);
    // Reaped when it ends; deleted then, so nothing here waits for it.
    HostSpawn::kill(p, false);
  }
}

void HostConnection::hostEnded(const QString& why) {
  // The socket's and the process's signals can both report the same end; the first has cleared
  // both pointers, so one end is one crash.
  if (!process_ && !socket_) return;
  dropHost();
  ++crashes_;
  const QString text = tr("The plug-in %1 stopped: %2.").arg(config_.name, why);
  qWarning("%s", qPrintable(text));
  // Only the call in flight fails, and it is not sent again. Those still queued wait for the next
  // host.
  if (inFlight_) {
    auto pending = std::move(inFlight_);
    finish(*pending, PluginAnswer::failure(text));
  }
  if (crashes_ >= kCrashesToStop) {
    // Set before failAll(), so that calls made from the callbacks are refused instead of queued.
    // Good answers between crashes do not lower the count.
    stopped_ = true;
    failAll(tr("Stopped after %1 crashes").arg(kCrashesToStop));
  } else {
    const auto& waits = backOff();
    // With the default waits the first crash gives 1000 ms, the second 5000, and the third or any
    // later one 30000. An empty list means no wait.
    notBefore_.setRemainingTime(waits.empty() ? 0 : waits[std::min<size_t>(crashes_ - 1, waits.size() - 1)]);
  }
  if (onStateChanged) onStateChanged();
  // Arms the restart timer if calls are waiting; with an empty queue no host is started until the
  // next call.
  pump();
}

void HostConnection::failAll(const QString& text) {
  std::deque<Pending> waiting;
  // The queue is emptied before any callback runs: a call made from one goes into the fresh queue,
  // not into the one being walked.
  waiting.swap(queue_);
  // The call in flight is the oldest, so it goes to the front and callers hear in the order they
  // called.
  if (inFlight_) waiting.push_front(std::move(*inFlight_)), inFlight_.reset();
  for (Pending& p : waiting) finish(p, PluginAnswer::failure(text));
}

// Ends the host gently and counts no crash. The connection is not marked stopped, so a later call
// starts a new host.
void HostConnection::close() {
  failAll(tr("The plug-in was switched off."));
  if (!process_) return;
  QProcess* p = process_;
  if (socket_) {
    socket_->disconnect(this);
    // Unlike abort(), this lets data already written go out before the socket closes.
    socket_->disconnectFromServer();
    socket_->deleteLater();
    socket_ = nullptr;
  }
  process_ = nullptr;
  ready_ = false;
  limit_->stop();
  p->disconnect(this);
  // This object has let go of the process, which now deletes itself when it ends, even if the
  // connection is gone by then.
  QObject::connect(p, &QProcess::finished, p, &QObject::deleteLater);
  // The host ends when its socket closes; one that does not within a second is ended.
  QTimer::singleShot(1000, p, [p] {
    // A negative pid addresses the whole process group, so processes the host started in its group
    // end with it. The timer is bound to the process object and does not fire once that is
    // deleted.
    if (p->state() != QProcess::NotRunning) ::kill(-pid_t(p->processId()), SIGKILL);
  });
}


}  // namespace skylark
