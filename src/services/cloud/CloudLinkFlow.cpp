// The composer's files as links: placeholders, progress, links, failures.
#include "services/cloud/CloudLinkFlow.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QUuid>

#include <algorithm>
#include <utility>

namespace skylark::cloud {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("CloudLinks", text); }

}  // namespace

std::shared_ptr<CloudLinkFlow> CloudLinkFlow::create(Ports ports) {
  if (!ports.newId) ports.newId = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); };
  if (!ports.dateText) ports.dateText = [](const QDate& d) { return QLocale().toString(d, QLocale::ShortFormat); };
  return std::shared_ptr<CloudLinkFlow>(new CloudLinkFlow(std::move(ports)));
}

QString CloudLinkFlow::placeholderText(const QString& service, const QString& name) {
  return tr("Uploading to %1 %2").arg(service, name);
}

QString CloudLinkFlow::progressText(const QString& service, double percent, const QString& name) {
  return tr("Uploading to %1 %2% - %3").arg(service, QString::number(percent, 'f', 2), name);
}

double CloudLinkFlow::percentOf(qint64 sent, qint64 total) {
  if (sent <= 0 || total <= 0) return 0;
  // Whole hundredths, rounded down, in integers: 3791 of 10000 reads 37.91, never 37.90999.
  const qint64 hundredths = std::min<qint64>(10000, qint64((static_cast<unsigned __int128>(sent) * 10000) / quint64(total)));
  return double(hundredths) / 100.0;
}

bool CloudLinkFlow::isShareableLink(const QUrl& link) {
  return link.isValid() && !link.isRelative() && link.scheme() == QLatin1String("https") && !link.host().isEmpty();
}

void CloudLinkFlow::shareFiles(const std::shared_ptr<CloudClient>& client, const QStringList& paths) {
  if (!client) return;
  const QString service = client->serviceName();
  for (const QString& path : paths) {
    const QString id = ports_.newId();
    Pending p;
    p.path = path;
    p.name = QFileInfo(path).fileName();
    p.service = service;
    p.order = next_++;
    p.shown = placeholderText(service, p.name);
    if (const auto editor = ports_.editor.lock()) editor->insertElement({id, LinkElement::Kind::Placeholder, QStringLiteral("cloud"), p.shown, {}});
    pending_.insert(id, p);
    std::weak_ptr<CloudLinkFlow> weak = weak_from_this();
    auto upload = client->upload(path, [weak, id](const CloudReport& report) {
      if (const auto self = weak.lock()) self->reported(id, report);
    });
    // A client may have ended the upload before answering (a report comes later, on the loop).
    if (const auto it = pending_.find(id); it != pending_.end()) it->upload = std::move(upload);
  }
}

void CloudLinkFlow::reported(const QString& id, const CloudReport& report) {
  const auto it = pending_.find(id);
  if (it == pending_.end()) return;  // cancelled, or ended already
  const auto editor = ports_.editor.lock();
  if (report.kind == CloudReport::Kind::Progress) {
    if (report.total <= 0) return;
    const QString text = progressText(it->service, percentOf(report.sent, report.total), it->name);
    if (text == it->shown) return;
    it->shown = text;
    if (editor) editor->changeElement({id, LinkElement::Kind::Placeholder, QStringLiteral("cloud"), text, {}});
    return;
  }
  const Pending done = *it;
  pending_.erase(it);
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
  std::sort(list.begin(), list.end(), [](const Pending* a, const Pending* b) { return a->order < b->order; });
  QStringList names;
  for (const Pending* p : list) names << p->name;
  return names;
}

void CloudLinkFlow::cancelAll() {
  const QHash<QString, Pending> running = std::exchange(pending_, {});
  for (const Pending& p : running)
    if (p.upload) p.upload->cancel();
}

}  // namespace skylark::cloud
