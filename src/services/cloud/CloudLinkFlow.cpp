// The composer's files as links: placeholders, progress, links, failures.
#include "services/cloud/CloudLinkFlow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QUuid>

#include <algorithm>
#include <utility>

#include "platform/foundation/SerialQueue.h"

namespace skylark::cloud {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("CloudLinks", text); }

}  // namespace

std::shared_ptr<CloudLinkFlow> CloudLinkFlow::create(Ports ports) {
  // The optional ports are filled here, so later code calls newId, dateText and files without a
  // test; alert and zipFolder may stay empty and are tested where they are used. The flow must be
  // owned by a shared_ptr, as its callbacks are built on weak_from_this().
  if (!ports.newId) ports.newId = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); };
  if (!ports.dateText) ports.dateText = [](const QDate& d) { return QLocale().toString(d, QLocale::ShortFormat); };
  if (!ports.files) ports.files = SerialQueue::create(QStringLiteral("cloud link archives"));
  return std::shared_ptr<CloudLinkFlow>(new CloudLinkFlow(std::move(ports)));
}

QString CloudLinkFlow::placeholderText(const QString& service, const QString& name) {
  // Both texts go in with one arg() call, so a %1 or %2 inside a file's name stays as it is.
  return tr("Uploading to %1 %2").arg(service, name);
}

QString CloudLinkFlow::progressText(const QString& service, double percent, const QString& name) {
  return tr("Uploading to %1 %2% - %3").arg(service, QString::number(percent, 'f', 2), name);
}

double CloudLinkFlow::percentOf(qint64 sent, qint64 total) {
  // Nothing sent or an unknown length reads as 0, which also keeps a zero total out of the
  // division below. A sent count above the total is held at 10000 hundredths, 100 percent, and the
  // 128-bit product has room where sent * 10000 would overflow qint64.
  if (sent <= 0 || total <= 0) return 0;
  // Whole hundredths, rounded down, in integers: 3791 of 10000 reads 37.91, never 37.90999.
  const qint64 hundredths = std::min<qint64>(10000, qint64((static_cast<unsigned __int128>(sent) * 10000) / quint64(total)));
  return double(hundredths) / 100.0;
}

bool CloudLinkFlow::isShareableLink(const QUrl& link) {
  return link.isValid() && !link.isRelative() && link.scheme() == QLatin1String("https") && !link.host().isEmpty();
}

QString CloudLinkFlow::archiveName(const QString& folder) {
  const QFileInfo info(folder);
  // A path ending in a slash has an empty fileName(), so the folder's name then comes from QDir. A
  // dot counts only past the first character: .config becomes .config.zip, while trip.2.album
  // becomes trip.2.zip.
  const QString name = info.fileName().isEmpty() ? QDir(folder).dirName() : info.fileName();
  const int dot = int(name.lastIndexOf(QLatin1Char('.')));
  return (dot > 0 ? name.left(dot) : name) + QStringLiteral(".zip");
}

void CloudLinkFlow::shareFiles(const std::shared_ptr<CloudClient>& client, const QStringList& paths) {
  if (!client) return;
  const QString service = client->serviceName();
  for (const QString& path : paths) {
    const bool folder = QFileInfo(path).isDir();
    if (folder && !ports_.zipFolder) {
      alert(QFileInfo(path).fileName(), tr("Folders cannot be shared as links here."));
      continue;
    }
    const QString id = ports_.newId();
    Pending p;
    p.path = path;
    p.name = folder ? archiveName(path) : QFileInfo(path).fileName();
    p.service = service;
    p.order = next_++;
    p.shown = placeholderText(service, p.name);
    if (const auto editor = ports_.editor.lock()) editor->insertElement({id, LinkElement::Kind::Placeholder, QStringLiteral("cloud"), p.shown, {}});
    // The entry must be in place before the upload or the zipping starts, since zipped() and
    // reported() find their file by this id and drop an answer that has no entry.
    pending_.insert(id, p);
    if (!folder) {
      startUpload(id, client, path);
      continue;
    }
    std::weak_ptr<CloudLinkFlow> weak = weak_from_this();
    // The callback holds the flow weakly but the files queue by shared_ptr, so an archive that
    // comes after the flow is gone is still removed.
    ports_.zipFolder(path, [weak, id, client, files = ports_.files](const QString& archive, const QString& error) {
      if (const auto self = weak.lock()) return self->zipped(id, client, archive, error);
      if (!archive.isEmpty()) files->async([archive] { QFile::remove(archive); });
    });
  }
}

void CloudLinkFlow::zipped(const QString& id, const std::shared_ptr<CloudClient>& client, const QString& archive, const QString& error) {
  const auto it = pending_.find(id);
  if (it == pending_.end()) {
    // Cancelled while it was zipped: nothing of it stays in Tmp.
    if (!archive.isEmpty()) ports_.files->async([archive] { QFile::remove(archive); });
    return;
  }
  if (archive.isEmpty() || !error.isEmpty()) {
    const Pending failed = *it;
    pending_.erase(it);
    if (const auto editor = ports_.editor.lock()) editor->removeElement(id);
    alert(failed.name, error.isEmpty() ? tr("The folder could not be zipped.") : error);
    return;
  }
  // From here ended() knows the archive and removes it on success, failure or cancelling alike.
  it->archive = archive;
  startUpload(id, client, archive);
}

void CloudLinkFlow::startUpload(const QString& id, const std::shared_ptr<CloudClient>& client, const QString& path) {
  std::weak_ptr<CloudLinkFlow> weak = weak_from_this();
  auto upload = client->upload(path, [weak, id](const CloudReport& report) {
    if (const auto self = weak.lock()) self->reported(id, report);
  });
  // A client may have ended the upload before answering (a report comes later, on the loop).
  if (const auto it = pending_.find(id); it != pending_.end()) it->upload = std::move(upload);
}

void CloudLinkFlow::ended(const Pending& p) {
  // The archive is set only for a zipped folder, so the user's own file is left alone.
  if (!p.archive.isEmpty()) ports_.files->async([archive = p.archive] { QFile::remove(archive); });
}

void CloudLinkFlow::reported(const QString& id, const CloudReport& report) {
  const auto it = pending_.find(id);
  if (it == pending_.end()) return;  // cancelled, or ended already
  const auto editor = ports_.editor.lock();
  if (report.kind == CloudReport::Kind::Progress) {
    if (report.total <= 0) return;
    const QString text = progressText(it->service, percentOf(report.sent, report.total), it->name);
    // A hundredth of a percent of 1,000,000,000 bytes is 100,000 bytes, so smaller steps often
    // give the same text and leave the body untouched.
    if (text == it->shown) return;
    it->shown = text;
    if (editor) editor->changeElement({id, LinkElement::Kind::Placeholder, QStringLiteral("cloud"), text, {}});
    return;
  }
  // The copy outlives the entry, which goes first: a second final report, or one that arrives
  // during the alert, then finds nothing to end.
  const Pending done = *it;
  pending_.erase(it);
  ended(done);
  if (report.kind == CloudReport::Kind::Failed) {
    if (editor) editor->removeElement(id);
    alert(done.name, report.error);
    return;
  }
  if (report.link.isEmpty()) {
    // A success without a link leaves nothing behind, and asks nothing of the user.
    if (editor) editor->removeElement(id);
    return;
  }
  if (!isShareableLink(report.link)) {
    if (editor) editor->removeElement(id);
    alert(done.name, tr("%1 gave a link that is not a secure web address.").arg(done.service));
    return;
  }
  const QString link = report.link.toString(QUrl::FullyEncoded);
  // Name, link and date go in together, so an encoded %20 in the link is not taken for a place
  // marker.
  const QString text = report.expiry ? tr("%1 %2 expiration date %3").arg(done.name, link, ports_.dateText(*report.expiry))
                                     : tr("%1 - %2").arg(done.name, link);
  if (editor) editor->changeElement({id, LinkElement::Kind::Link, {}, text, report.link});
}

void CloudLinkFlow::alert(const QString& name, const QString& why) const {
  if (ports_.alert) ports_.alert(tr("Cannot share %1").arg(name), why);
}

QStringList CloudLinkFlow::pendingNames() const {
  QList<const Pending*> list;
  for (const Pending& p : pending_) list << &p;
  // A QHash keeps no order of its own, so the names are sorted by the number each entry got in
  // shareFiles().
  std::sort(list.begin(), list.end(), [](const Pending* a, const Pending* b) { return a->order < b->order; });
  QStringList names;
  for (const Pending* p : list) names << p->name;
  return names;
}

bool CloudLinkFlow::cancel(const QString& name) {
  auto first = pending_.end();
  // Two files may share a name; with orders 3 and 7 under it, the scan picks 3 wherever the hash
  // keeps it.
  for (auto it = pending_.begin(); it != pending_.end(); ++it)
    if (it->name == name && (first == pending_.end() || it->order < first->order)) first = it;
  if (first == pending_.end()) return false;
  const QString id = first.key();
  const Pending stopped = *first;
  // Erased before cancel() is called, so a report that still arrives finds no entry. A folder
  // still being zipped has no upload and no archive here; zipped() removes its archive when it
  // comes.
  pending_.erase(first);
  if (stopped.upload) stopped.upload->cancel();
  ended(stopped);
  if (const auto editor = ports_.editor.lock()) editor->removeElement(id);
  return true;
}

void CloudLinkFlow::cancelAll() {
  // pending_ is emptied first, so whatever the cancels set off cannot change the hash being
  // walked, and late reports find no entry.
  const QHash<QString, Pending> running = std::exchange(pending_, {});
  const auto editor = ports_.editor.lock();
  for (auto it = running.begin(); it != running.end(); ++it) {
    if (it->upload) it->upload->cancel();
    ended(*it);
    // Its progress line goes with it: no link will ever take its place.
    if (editor) editor->removeElement(it.key());
  }
}

}  // namespace skylark::cloud
