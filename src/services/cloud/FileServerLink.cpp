#include "services/cloud/FileServerLink.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QVariant>

#include "platform/foundation/SerialQueue.h"
#include "services/cloud/LinkAnswers.h"
#include "services/cloud/WebDavShare.h"

#include <atomic>
#include <thread>

namespace skylark::cloud {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("FileServerLink", text); }
const QString kDomain = QStringLiteral("FileServerLink");

QString key(const char* name) { return QLatin1String(FileServerLink::kGroup) + QLatin1Char('/') + QLatin1String(name); }

// Transfers block for as long as the server takes: each runs on a thread of its own, never on a
// pool's worker the rest of the program waits on.
void onOwnThread(std::function<void()> work) { std::thread(std::move(work)).detach(); }

net::FileServerAddress addressOf(const FileServerSettings& s, const QString& password, const QString& knownHosts) {
  net::FileServerAddress a;
  a.server = s.server;
  a.user = s.user;
  a.password = password;
  a.keyFile = s.keyFile;
  a.caFile = s.caFile;
  a.knownHosts = knownHosts;
  return a;
}

}  // namespace

QString FileServerSettings::secretAccount() const {
  const int port = server.port(server.scheme() == QLatin1String("sftp") ? 22 : 21);
  return QStringLiteral("%1@%2:%3").arg(user, server.host()).arg(port);
}

QUrl FileServerSettings::linkOf(const QString& name) const {
  QString base = links.toString(QUrl::FullyEncoded);
  if (!base.endsWith(u'/')) base += u'/';
  return QUrl(base + QString::fromLatin1(QUrl::toPercentEncoding(name)), QUrl::StrictMode);
}

std::shared_ptr<FileServerLink> FileServerLink::create(Ports ports) {
  return std::shared_ptr<FileServerLink>(new FileServerLink(std::move(ports)));
}

FileServerLink::FileServerLink(Ports ports) : ports_(std::move(ports)), queue_(SerialQueue::create(QStringLiteral("file-server-link"))) {}

QString FileServerLink::linksRefusal(const QUrl& links) {
  if (links.isEmpty()) return tr("The address the folder is published at is needed: each file's link is made from it.");
  if (!links.isValid() || links.host().isEmpty()) return tr("The links' address is not a web address.");
  if (links.scheme() != QLatin1String("https")) return tr("The links' address must be an https address: browsers open those.");
  return {};
}

void FileServerLink::load(std::function<void()> done) {
  queue_->async([self = shared_from_this(), done = std::move(done)] {
    FileServerSettings s;
    if (const auto& d = self->ports_.defaults) {
      s.server = QUrl(d->stringValue(key("server")));
      s.user = d->stringValue(key("user"));
      s.keyFile = d->stringValue(key("keyFile"));
      s.links = QUrl(d->stringValue(key("links")));
      s.caFile = d->stringValue(key("caFile"));
    }
    const bool linked = s.complete() && net::FileTransfer::addressRefusal(s.server).isEmpty() && linksRefusal(s.links).isEmpty();
    {
      std::lock_guard lock(self->mutex_);
      self->settings_ = s;
      self->linked_ = linked;
    }
    if (done && self->ports_.answers) self->ports_.answers->async(done);
  });
}

bool FileServerLink::linked() const {
  std::lock_guard lock(mutex_);
  return linked_;
}

FileServerSettings FileServerLink::settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

void FileServerLink::answer(std::function<void(Error)> done, Error error) {
  answerOn(ports_.answers, ports_.linkChanged, std::move(done), std::move(error));
}

void FileServerLink::signIn(FileServerSettings s, QString password, QString acceptKey, std::function<void(Error)> done) {
  if (const QString why = net::FileTransfer::addressRefusal(s.server); !why.isEmpty()) return answer(std::move(done), Error(kDomain, 1, why));
  if (const QString why = linksRefusal(s.links); !why.isEmpty()) return answer(std::move(done), Error(kDomain, 2, why));
  if (s.user.isEmpty() || (password.isEmpty() && s.keyFile.isEmpty()))
    return answer(std::move(done), Error(kDomain, 3, tr("A user name and a password are needed.")));
  if (!s.keyFile.isEmpty() && !QFileInfo(s.keyFile).isReadable())
    return answer(std::move(done), Error(kDomain, 4, tr("The key file %1 cannot be read.").arg(s.keyFile)));
  if (s.caFile.isEmpty()) s.caFile = ports_.caFile;
  net::FileServerAddress a = addressOf(s, password, ports_.knownHosts);
  a.acceptKey = acceptKey;
  onOwnThread([self = shared_from_this(), a, s, password, done = std::move(done)]() mutable {
    const net::FileTransferResult r = net::FileTransfer::checkLogin(a);
    if (!r.error.ok()) {
      Error e(kDomain, r.error.code, r.error.description);
      if (!r.unknownHostKey.isEmpty()) e.userInfo.insert(QStringLiteral("hostKey"), r.unknownHostKey);
      return self->answer(std::move(done), std::move(e));
    }
    self->queue_->async([self, s, password, done = std::move(done)]() mutable { self->stored(s, password, std::move(done)); });
  });
}

// On the link's queue: the server took the password.
void FileServerLink::stored(const FileServerSettings& s, const QString& password, std::function<void(Error)> done) {
  if (!ports_.secrets || !ports_.defaults) return answer(std::move(done), Error(kDomain, 20, tr("The settings cannot be kept.")));
  if (Error e = ports_.secrets->set(QLatin1String(FileServerSettings::kSecretService), s.secretAccount(), password); !e.ok())
    return answer(std::move(done), Error(kDomain, 21, tr("The password could not be kept: %1").arg(e.description)));
  for (const auto& [name, value] : std::initializer_list<std::pair<const char*, QVariant>>{
           {"server", s.server.toString(QUrl::RemoveUserInfo)}, {"user", s.user}, {"keyFile", s.keyFile},
           {"links", s.links.toString(QUrl::RemoveUserInfo)}, {"caFile", s.caFile}})
    if (Error e = ports_.defaults->setValue(key(name), value); !e.ok())
      return answer(std::move(done), Error(kDomain, 22, tr("The settings could not be kept: %1").arg(e.description)));
  {
    std::lock_guard lock(mutex_);
    settings_ = s;
    linked_ = true;
  }
  answer(std::move(done), Error::none());
}

void FileServerLink::signOut(std::function<void(Error)> done) {
  queue_->async([self = shared_from_this(), done = std::move(done)]() mutable {
    const FileServerSettings s = self->settings();
    Error failed;
    if (self->ports_.secrets && s.complete())
      if (Error e = self->ports_.secrets->remove(QLatin1String(FileServerSettings::kSecretService), s.secretAccount()); !e.ok()) failed = e;
    if (self->ports_.defaults)
      for (const char* name : {"server", "user", "keyFile", "links", "caFile"})
        if (Error e = self->ports_.defaults->remove(key(name)); !e.ok() && failed.ok()) failed = e;
    {
      std::lock_guard lock(self->mutex_);
      self->settings_ = FileServerSettings{};
      self->linked_ = false;
    }
    self->answer(std::move(done), std::move(failed));
  });
}

std::shared_ptr<CloudClient> FileServerLink::client() const {
  std::lock_guard lock(mutex_);
  if (!linked_) return nullptr;
  return FileServerShare::create(settings_, ports_.secrets, ports_.knownHosts, ports_.answers);
}

namespace {

class FileServerJob final : public CloudUpload {
 public:
  void cancel() override { cancelled = true; }
  std::atomic<bool> cancelled{false};
};

}  // namespace

std::shared_ptr<FileServerShare> FileServerShare::create(FileServerSettings settings, std::shared_ptr<SecretStore> secrets,
                                                         QString knownHosts, std::shared_ptr<DispatchQueue> reports) {
  return std::shared_ptr<FileServerShare>(new FileServerShare(std::move(settings), std::move(secrets), std::move(knownHosts), std::move(reports)));
}

std::shared_ptr<CloudUpload> FileServerShare::upload(const QString& path, Report report) {
  auto job = std::make_shared<FileServerJob>();
  const std::weak_ptr<FileServerJob> weak = job;
  const auto tell = [weak, reports = reports_, report](CloudReport r) {
    if (!reports) return;
    reports->async([weak, report, r = std::move(r)] {
      const auto job = weak.lock();
      if (job && !job->cancelled && report) report(r);
    });
  };
  onOwnThread([self = shared_from_this(), path, tell, weak] {
    const QString plain = QFileInfo(path).fileName();
    const FileServerSettings& s = self->settings_;
    const SecretLookup secret = self->secrets_ ? self->secrets_->get(QLatin1String(FileServerSettings::kSecretService), s.secretAccount())
                                               : SecretLookup{};
    if (!secret.error.ok() || (!secret.secret && s.keyFile.isEmpty())) {
      CloudReport failed;
      failed.kind = CloudReport::Kind::Failed;
      failed.error = tr("The password of %1 is not in the keychain: sign in again in the Services pane.").arg(s.server.host());
      return tell(failed);
    }
    const net::FileServerAddress a = addressOf(s, secret.secret.value_or(QString()), self->knownHosts_);
    qint64 lastTold = -1;
    const auto progress = [&](qint64 sent, qint64 total) {
      const auto job = weak.lock();
      if (!job || job->cancelled) return false;
      if (lastTold < 0 || sent - lastTold >= kReportStep || (sent == total && sent != lastTold)) {
        lastTold = sent;
        CloudReport r;
        r.sent = sent;
        r.total = total;
        tell(r);
      }
      return true;
    };
    // Never over a file of the same name already there: "plan.pdf", then "plan_1.pdf", ….
    const auto freeName = [&plain](const QStringList& held) {
      for (int attempt = 0; attempt < WebDavShare::kMostNameTries; ++attempt)
        if (const QString tried = WebDavShare::triedName(plain, attempt); !held.contains(tried)) return tried;
      return QString();
    };
    QString name;
    const net::FileTransferResult result = net::FileTransfer::upload(a, path, freeName, progress, &name);
    CloudReport end;
    if (result.error.ok()) {
      end.kind = CloudReport::Kind::Finished;
      end.link = s.linkOf(name);
    } else {
      end.kind = CloudReport::Kind::Failed;
      end.error = result.error.description;
    }
    tell(end);
  });
  return job;
}

}  // namespace skylark::cloud
