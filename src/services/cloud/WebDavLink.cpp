#include "services/cloud/WebDavLink.h"

#include <QCoreApplication>

#include "platform/foundation/SerialQueue.h"
#include "services/cloud/LinkAnswers.h"
#include "services/cloud/WebDavShare.h"

namespace skylark::cloud {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("WebDavLink", text); }
const QString kDomain = QStringLiteral("WebDavLink");

QString key(const char* name) { return QLatin1String(WebDavLink::kGroup) + QLatin1Char('/') + QLatin1String(name); }

// The tree the user's files go below: the folder's own parent is not asked, as it may not be made yet.
QUrl treeOf(const WebDavSettings& settings) {
  WebDavSettings root = settings;
  root.folder.clear();
  return root.folderUrl();
}

}  // namespace

std::shared_ptr<WebDavLink> WebDavLink::create(Ports ports) { return std::shared_ptr<WebDavLink>(new WebDavLink(std::move(ports))); }

WebDavLink::WebDavLink(Ports ports) : ports_(std::move(ports)), queue_(SerialQueue::create(QStringLiteral("webdav-link"))) {}

QString WebDavLink::addressRefusal(const QUrl& server) {
  if (!server.isValid() || server.host().isEmpty()) return tr("The server's address is not a web address.");
  if (server.scheme() != QLatin1String("https"))
    return tr("Only an https address is taken: a password would cross the network readable over %1.").arg(server.scheme());
  return {};
}

void WebDavLink::load(std::function<void()> done) {
  queue_->async([self = shared_from_this(), done = std::move(done)] {
    WebDavSettings s;
    const auto& d = self->ports_.defaults;
    if (d) {
      s.server = QUrl(d->stringValue(key("server")));
      s.nextcloud = d->boolValue(key("nextcloud"));
      s.folder = d->stringValue(key("folder"), s.folder);
      s.user = d->stringValue(key("user"));
      s.expiryDays = int(d->integerValue(key("expiryDays"), WebDavSettings::kDefaultExpiryDays));
      s.caFile = d->stringValue(key("caFile"));
    }
    const bool linked = s.complete() && addressRefusal(s.server).isEmpty();
    {
      std::lock_guard lock(self->mutex_);
      self->settings_ = s;
      self->linked_ = linked;
    }
    if (done && self->ports_.answers) self->ports_.answers->async(done);
  });
}

bool WebDavLink::linked() const {
  std::lock_guard lock(mutex_);
  return linked_;
}

WebDavSettings WebDavLink::settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

void WebDavLink::answer(std::function<void(Error)> done, Error error) {
  answerOn(ports_.answers, ports_.linkChanged, std::move(done), std::move(error));
}

void WebDavLink::signIn(WebDavSettings settings, QString password, std::function<void(Error)> done) {
  if (const QString why = addressRefusal(settings.server); !why.isEmpty()) return answer(std::move(done), Error(kDomain, 1, why));
  if (settings.user.isEmpty() || password.isEmpty())
    return answer(std::move(done), Error(kDomain, 2, tr("A user name and a password are needed.")));
  if (!ports_.engine) return answer(std::move(done), Error(kDomain, 3, tr("The program cannot reach web servers.")));
  if (settings.caFile.isEmpty()) settings.caFile = ports_.caFile;
  http::HttpRequestSpec spec;
  spec.url = treeOf(settings);
  spec.method = "PROPFIND";
  spec.headers.append({QByteArray("Depth"), QByteArray("0")});
  spec.user = settings.user;
  spec.password = password;
  spec.authMethods = http::kAuthBasic | http::kAuthDigest;
  spec.caFile = settings.caFile;
  spec.bodyCap = WebDavShare::kMostAnswer;
  spec.callbackQueue = queue_;
  spec.onFinished = [self = shared_from_this(), settings, password, done = std::move(done)](const http::HttpResult& r) mutable {
    const QString host = settings.server.host();
    if (!r.error.ok())
      return self->answer(std::move(done), Error(kDomain, 4, tr("%1 could not be reached: %2").arg(host, r.error.description)));
    if (r.status == 401 || r.status == 403)
      return self->answer(std::move(done), Error(kDomain, 5, tr("%1 refused the user name or password of %2.").arg(host, settings.user)));
    if (r.status != 207 && (r.status < 200 || r.status >= 300))
      return self->answer(std::move(done), Error(kDomain, 6, tr("%1 answered %2: it is not a WebDAV server there.").arg(host).arg(r.status)));
    self->stored(settings, password, std::move(done));
  };
  ports_.engine->start(std::move(spec));
}

// On the link's queue: the server took the password.
void WebDavLink::stored(const WebDavSettings& s, const QString& password, std::function<void(Error)> done) {
  if (!ports_.secrets || !ports_.defaults) return answer(std::move(done), Error(kDomain, 7, tr("The settings cannot be kept.")));
  if (Error e = ports_.secrets->set(QLatin1String(WebDavSettings::kSecretService), s.secretAccount(), password); !e.ok())
    return answer(std::move(done), Error(kDomain, 8, tr("The password could not be kept: %1").arg(e.description)));
  const auto& d = ports_.defaults;
  for (const auto& [name, value] : std::initializer_list<std::pair<const char*, QVariant>>{
           {"server", s.server.toString(QUrl::RemoveUserInfo)}, {"nextcloud", s.nextcloud}, {"folder", s.folder},
           {"user", s.user}, {"expiryDays", s.expiryDays}, {"caFile", s.caFile}})
    if (Error e = d->setValue(key(name), value); !e.ok())
      return answer(std::move(done), Error(kDomain, 9, tr("The settings could not be kept: %1").arg(e.description)));
  {
    std::lock_guard lock(mutex_);
    settings_ = s;
    linked_ = true;
  }
  answer(std::move(done), Error::none());
}

void WebDavLink::signOut(std::function<void(Error)> done) {
  queue_->async([self = shared_from_this(), done = std::move(done)]() mutable {
    const WebDavSettings s = self->settings();
    Error failed;
    if (self->ports_.secrets && s.complete()) {
      if (Error e = self->ports_.secrets->remove(QLatin1String(WebDavSettings::kSecretService), s.secretAccount()); !e.ok()) failed = e;
    }
    if (self->ports_.defaults)
      for (const char* name : {"server", "nextcloud", "folder", "user", "expiryDays", "caFile"})
        if (Error e = self->ports_.defaults->remove(key(name)); !e.ok() && failed.ok()) failed = e;
    {
      std::lock_guard lock(self->mutex_);
      self->settings_ = WebDavSettings{};
      self->linked_ = false;
    }
    self->answer(std::move(done), std::move(failed));
  });
}

std::shared_ptr<CloudClient> WebDavLink::client() const {
  std::lock_guard lock(mutex_);
  if (!linked_) return nullptr;
  return WebDavShare::create(settings_, ports_.secrets, ports_.engine, ports_.answers);
}

}  // namespace skylark::cloud
