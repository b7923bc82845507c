// The send chain over the plug-in manager's calls.
#include "app/services/AppPluginSend.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <condition_variable>
#include <mutex>

#include "model/LightModel.h"
#include "plugins/SLPluginManager.h"
#include "plugins/framework/PluginHooks.h"

namespace skylark {

namespace {

// Asks each plug-in enabled for the send hook about an outgoing message, one after another, and
// ends with either an error or the bytes that replace the message. pass is the blocking entry for
// a sending thread: it builds the snapshot, queues run onto the manager's thread and waits for the
// outcome. There run fills a shared SendRun, and next calls one plug-in at a time, each answer
// either ending the run or leading to the next call. The Wait block in pass carries the outcome
// between the two threads under its mutex.
const QString kSend = QStringLiteral("slpStackSendRfc:composer:");

QString tr(const char* text) { return QCoreApplication::translate("PluginSendChain", text); }

Error failure(const QString& name, const QString& why) {
  // The host's own texts already name the plug-in ("The plug-in NAME stopped: …").
  const QString text = why.startsWith(QStringLiteral("The plug-in ")) ? why : tr("The plug-in %1 failed: %2").arg(name, why);
  return Error(kSkylarkErrorDomain, 1, text);
}

// The header's From address, for the snapshot: the header block only, bounded.
QString fromOf(const QByteArray& data) {
  // The search stops at the blank line that ends the header. Without one, at most the first 65536
  // bytes are read, so a huge message is not split into lines as a whole.
  const qsizetype end = data.indexOf("\r\n\r\n");
  const QByteArray header = data.left(end < 0 ? qMin<qsizetype>(data.size(), 65536) : qMin<qsizetype>(end, 65536));
  for (const QByteArray& line : header.split('\n')) {
    if (!line.toLower().startsWith("from:")) continue;
    // mid(5) drops "from:", and trimming also removes the "\r" that splitting at "\n" leaves
    // behind.
    QString value = QString::fromUtf8(line.mid(5)).trimmed();
    const qsizetype open = value.lastIndexOf(QLatin1Char('<'));
    const qsizetype close = value.lastIndexOf(QLatin1Char('>'));
    // The last pair of brackets counts, so "Ann <x>" gives "x" even if the name holds a "<" of its
    // own. Without a closed pair the whole value is returned.
    if (open >= 0 && close > open) value = value.mid(open + 1, close - open - 1);
    return value.trimmed();
  }
  return {};
}

// The state of one walk along the chain, kept alive by the pending call's callback and by the
// timer. ids shrinks from the front as plug-ins are asked; data keeps the original bytes, and
// replaced stays unset until a plug-in changes them.
struct SendRun {
  std::weak_ptr<SLPluginManager> manager;
  QCborMap args;
  PluginSendChain::ComposerOf composerOf;
  QStringList ids;
  QByteArray data;
  std::optional<QByteArray> replaced;
  QString current;  // the plug-in asked now, for the time-out's text
  bool finished = false;
  std::function<void(PluginSendChain::Outcome)> done;

  void finish(Error error) {
    // The time limit and a plug-in's answer can both end the run. The first to arrive wins and the
    // other is ignored, so done is called at most once.
    if (finished) return;
    finished = true;
    PluginSendChain::Outcome out;
    out.error = std::move(error);
    // When the first plug-in replaced the bytes and the second failed, the outcome has the error
    // alone, not the half-finished result.
    if (out.error.ok()) out.replaced = std::move(replaced);
    if (done) done(std::move(out));
  }
};

QString nameOf(const SLPluginManager& manager, const QString& id) {
  for (const PluginRow& row : *manager.rows())
    if (row.info.id == id) return row.info.name;
  return id;
}

// Asks the first plug-in left in ids; its answer calls next again, and an empty list finishes with
// success. Two plug-ins that both pass thus take three rounds: two calls and the finish.
void next(const std::shared_ptr<SendRun>& run) {
  if (run->finished) return;
  const auto manager = run->manager.lock();
  if (!manager) return run->finish(Error(kSkylarkErrorDomain, 1, tr("The plug-ins stopped before the message was sent.")));
  if (run->ids.isEmpty()) return run->finish({});
  const QString id = run->ids.takeFirst();
  const QString name = run->current = nameOf(*manager, id);
  const QByteArray bytes = run->replaced ? *run->replaced : run->data;
  // A copy for each plug-in: a "composer" entry added for one must not travel on to another for
  // which composerOf gives an empty map.
  QCborMap args = run->args;
  if (run->composerOf) {
    const QString messageId = args.value(QStringLiteral("message")).toMap().value(QStringLiteral("messageId")).toString();
    if (const QCborMap composer = run->composerOf(messageId, id); !composer.isEmpty()) args.insert(QStringLiteral("composer"), composer);
  }
  manager->call(id, kSend, args, bytes, [run, name](PluginAnswer answer) {
    // The limit may have ended the run while this call was out; going on would ask further
    // plug-ins about a message already refused.
    if (run->finished) return;
    if (!answer.error.isEmpty()) return run->finish(failure(name, answer.error));
    // The word may come as {"result": "replaced"} or as the bare string. Any other shape reads as
    // an empty string and, unless declined, stops the message below.
    const QString said = answer.value.isMap() ? answer.value.toMap().value(QStringLiteral("result")).toString()
                                              : answer.value.toString();
    if (answer.declined || said == PluginSendChain::kNothing) return next(run);
    if (said != PluginSendChain::kReplaced) return run->finish(failure(name, tr("its answer could not be read")));
    if (answer.payload.isEmpty()) return run->finish(failure(name, tr("it replaced the message with nothing")));
    run->replaced = std::move(answer.payload);
    next(run);
  });
}

}  // namespace

PluginSendChain::PluginSendChain(std::weak_ptr<SLPluginManager> manager, int limitMs)
    : manager_(std::move(manager)), limitMs_(limitMs > 0 ? limitMs : PluginHooks::timeLimitMs(kSend)) {}

bool PluginSendChain::active() const {
  const auto manager = manager_.lock();
  return manager && manager->hookEnabledAnyThread(kSend);
}

QCborMap PluginSendChain::snapshotOf(const OutboxRow& row, const LightModelPtr& message, const QByteArray& data) {
  QCborMap m;
  m.insert(QStringLiteral("idx"), row.rowid);
  m.insert(QStringLiteral("messageId"), row.messageId);
  m.insert(QStringLiteral("identity"), row.identity);
  m.insert(QStringLiteral("from"), fromOf(data));
  if (message) m.insert(QStringLiteral("subject"), message->subjectString());
  return m;
}

void PluginSendChain::run(const QCborMap& args, const QByteArray& data, std::function<void(Outcome)> done) const {
  auto run = std::make_shared<SendRun>();
  run->manager = manager_;
  run->args = args;
  run->composerOf = composerOf_;
  run->data = data;
  run->done = std::move(done);
  const auto manager = manager_.lock();
  if (!manager) return run->finish(Error(kSkylarkErrorDomain, 1, tr("The plug-ins stopped before the message was sent.")));
  // The list is taken once, so a plug-in enabled while the chain runs is not asked about this
  // message.
  run->ids = manager->enabledFor(kSend);
  // However many plug-ins the chain has, past the limit the message stays.
  QTimer::singleShot(limitMs_, manager.get(), [run] { run->finish(failure(run->current, tr("it did not answer in time"))); });
  // The timer is set first so that the limit covers the first call too. If the chain ends early
  // the timer still fires, and finish ignores it.
  next(run);
}

Error PluginSendChain::pass(const OutboxRow& row, const LightModelPtr& message, const QByteArray& data,
                            std::optional<QByteArray>* replaced) {
  const auto manager = manager_.lock();
  if (!manager) return Error(kSkylarkErrorDomain, 1, tr("The plug-ins stopped before the message was sent."));
  // A wait here would block the very thread that has to run the queued chain, and could end only
  // by timing out.
  if (QThread::currentThread() == manager->thread())
    return Error(kSkylarkErrorDomain, 1, tr("The send plug-ins cannot be asked from this thread."));
  struct Wait {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<Outcome> outcome;
  };
  // Shared with the callback, which may come after pass has given up and its stack frame is gone.
  auto wait = std::make_shared<Wait>();
  const QCborMap args{{QStringLiteral("message"), snapshotOf(row, message, data)}};
  // The bytes are copied: the caller's mapping is not the manager's to read later.
  QMetaObject::invokeMethod(
      manager.get(),
      // A copy of the chain (its manager held weakly): this object may be gone by then.
      [chain = PluginSendChain(*this), args, bytes = QByteArray(data.constData(), data.size()), wait] {
        chain.run(args, bytes, [wait](Outcome out) {
          std::lock_guard l(wait->mutex);
          wait->outcome = std::move(out);
          wait->cv.notify_all();
        });
      },
      Qt::QueuedConnection);
  // The predicate looks at the outcome itself, so an answer that came before this lock is not
  // missed. A limit of 10000 ms gives a wait of 15000 ms.
  std::unique_lock l(wait->mutex);
  // The chain ends itself at its limit; the margin covers a manager's thread that is gone.
  if (!wait->cv.wait_for(l, std::chrono::milliseconds(limitMs_ + 5000), [&] { return wait->outcome.has_value(); }))
    return Error(kSkylarkErrorDomain, 1, tr("The send plug-ins did not answer in time."));
  if (!wait->outcome->error.ok()) return wait->outcome->error;
  *replaced = std::move(wait->outcome->replaced);
  return {};
}

}  // namespace skylark
