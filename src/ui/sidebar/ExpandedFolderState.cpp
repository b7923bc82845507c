#include "ui/sidebar/ExpandedFolderState.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <chrono>

#include "platform/foundation/SerialQueue.h"
#include "core/KScheduler.h"

namespace skylark {

namespace {
constexpr int kFormatVersion = 1;

// One queue for every write, so an older state never lands after a newer one.
const std::shared_ptr<SerialQueue>& writeQueue() {
  static const auto queue = KScheduler::serialQueue(QStringLiteral("expandedFolders"), QueuePriority::Background);
  return queue;
}
}  // namespace

ExpandedFolderState::ExpandedFolderState(QString path) : path_(std::move(path)) {}

ExpandedFolderState::~ExpandedFolderState() {
  *alive_ = false;
  if (timer_) KScheduler::shared().cancel(timer_);
  if (path_.isEmpty()) return;
  // The end of the run: the last state written here, after any write still on the queue (so an
  // older one cannot land over it) and before returning, so nothing the user opened is lost.
  const QByteArray data = pending_ ? encode(state_) : QByteArray();
  const QString path = path_;
  if (pending_) ++*writes_;
  writeQueue()->sync([&] {
    if (data.isEmpty()) return;
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
      file.write(data);
      file.commit();
    }
  });
}

QByteArray ExpandedFolderState::encode(const QHash<qint64, QSet<FolderKey>>& state) {
  QJsonObject accounts;
  for (auto it = state.constBegin(); it != state.constEnd(); ++it) {
    QJsonArray rows;
    for (const FolderKey& k : *it) rows.append(QJsonArray{double(k.account), double(k.folder), k.group});
    accounts.insert(QString::number(it.key()), rows);
  }
  return QJsonDocument(QJsonObject{{"version", kFormatVersion}, {"accounts", accounts}}).toJson(QJsonDocument::Compact);
}

QHash<qint64, QSet<FolderKey>> ExpandedFolderState::decode(const QByteArray& data) {
  QHash<qint64, QSet<FolderKey>> out;
  const QJsonDocument doc = QJsonDocument::fromJson(data);
  if (!doc.isObject() || doc.object().value("version").toInt() != kFormatVersion) return out;
  const QJsonObject accounts = doc.object().value("accounts").toObject();
  for (auto it = accounts.constBegin(); it != accounts.constEnd(); ++it) {
    bool ok = false;
    const qint64 account = it.key().toLongLong(&ok);
    if (!ok) continue;
    QSet<FolderKey> keys;
    for (const QJsonValue& v : it.value().toArray()) {
      const QJsonArray a = v.toArray();
      if (a.size() != 3 || !a[0].isDouble() || !a[1].isDouble() || !a[2].isBool()) continue;
      keys.insert(FolderKey{qint64(a[0].toDouble()), qint64(a[1].toDouble()), a[2].toBool()});
    }
    if (!keys.isEmpty()) out.insert(account, keys);
  }
  return out;
}

void ExpandedFolderState::load() {
  if (path_.isEmpty()) return;
  QFile file(path_);
  if (!file.open(QIODevice::ReadOnly)) return;
  // The file is ours and small; anything larger is not ours.
  if (file.size() > 16 * 1024 * 1024) return;
  state_ = decode(file.readAll());
}

const QSet<FolderKey>& ExpandedFolderState::expandedFor(qint64 account) const {
  static const QSet<FolderKey> none;
  auto it = state_.constFind(account);
  return it == state_.constEnd() ? none : *it;
}

void ExpandedFolderState::setExpanded(qint64 account, const FolderKey& folder, bool expanded) {
  QSet<FolderKey>& keys = state_[account];
  if (expanded == keys.contains(folder)) return;
  if (expanded)
    keys.insert(folder);
  else
    keys.remove(folder);
  pending_ = true;
  if (timer_) return;
  std::weak_ptr<bool> alive = alive_;
  timer_ = KScheduler::shared().after(std::chrono::milliseconds(kWriteDelayMs), KScheduler::mainQueue(), [this, alive] {
    if (auto a = alive.lock(); !a || !*a) return;
    timer_ = 0;
    write();
  });
}

void ExpandedFolderState::flush() {
  if (timer_) KScheduler::shared().cancel(timer_);
  timer_ = 0;
  if (pending_) write();
}

void ExpandedFolderState::write() {
  if (!pending_) return;
  pending_ = false;
  ++*writes_;
  if (path_.isEmpty()) return;
  // The state is copied here, on the main thread; the file is written elsewhere.
  const QByteArray data = encode(state_);
  const QString path = path_;
  auto done = writesDone_;
  writeQueue()->async([data, path, done] {
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
      file.write(data);
      file.commit();  // a failed write leaves the old file; the state in memory stays
    }
    ++*done;
  });
}

}  // namespace skylark
