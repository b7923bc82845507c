// The senders' pictures.
#include "app/root/PicturesBuilder.h"

#include <QMultiHash>
#include <QSet>
#include <QUrl>

#include "app/services/SenderPictures.h"
#include "contacts/pictures/WebPictureFetch.h"
#include "contacts/pictures/WebPictureSearch.h"
#include "contacts/pictures/SiteIconSearch.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/DataFolder.h"
#include "platform/foundation/ErrorReport.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/mail/TlsVerifier.h"
#include "platform/net/HttpEngine.h"

namespace skylark {

PicturesParts buildSenderPictures(std::shared_ptr<IconProxy> rows) {
  PicturesParts parts;
  parts.pictures = SenderPictures::create(DataFolder::path(DataFolder::Subfolder::Icons), std::move(rows));
  parts.neighbour = parts.pictures;

  // The web's look-ups, used only while the user allows them: Gravatar over https, every request
  // held to WebPictureFetch's rules. The demo and the journeys point it at their loopback
  // stand-in by name ("localhost:<port>", the test CA's certificate names it); users never do.
  WebPictureFetch::Options fetchOptions;
  fetchOptions.caFile = TlsVerifier::additionalCaFile();
  WebPictureSearch::Options searchOptions;
  // The demo's stand-in is trusted through the demo servers' CA, which the demo account sets up
  // only after this is built: scripts/run names it here.
  if (const QString standIn = qEnvironmentVariable("SKYLARK_DEMO_GRAVATAR"); !standIn.isEmpty()) {
    searchOptions.gravatarHost = standIn;
    fetchOptions.loopbackNames = {QUrl(QStringLiteral("https://") + standIn).host()};
    if (const QString ca = qEnvironmentVariable("SKYLARK_DEMO_WEB_CA"); fetchOptions.caFile.isEmpty() && !ca.isEmpty()) fetchOptions.caFile = ca;
  }
  const auto fetch = std::make_shared<WebPictureFetch>(http::HttpEngine::create(), fetchOptions);
  const std::weak_ptr<SenderPictureStore> store = parts.pictures->store();

  // A stranger Gravatar has no picture of and the contacts hold no photo of: the icon of the sender's site, over https, asked once
  // a domain; every sender of the domain waiting for it gets it.
  WebPictureFetch::Options siteFetchOptions;
  siteFetchOptions.caFile = fetchOptions.caFile;
  siteFetchOptions.maxBytes = SiteIconSearch::kMaxIconBytes;
  siteFetchOptions.deadline = SiteIconSearch::kBudget;
  SiteIconSearch::Options siteOptions;
  if (const QString standIn = qEnvironmentVariable("SKYLARK_DEMO_SITES"); !standIn.isEmpty()) {
    siteOptions.siteOf = [standIn](const QString& domain) { return QUrl(QStringLiteral("https://%1/site/%2/").arg(standIn, domain)); };
    siteFetchOptions.loopbackNames = {QUrl(QStringLiteral("https://") + standIn).host()};
  }
  const auto waiting = std::make_shared<QMultiHash<QString, QString>>();  // domain -> addresses
  // Each sender's icon stored once at a time, however often its rows ask meanwhile.
  const auto keeping = std::make_shared<QSet<QString>>();
  const auto keep = [store, keeping](const QString& mail, const QByteArray& bytes) {
    const auto s = store.lock();
    if (!s || s->hasPicture(mail) || keeping->contains(mail) || keeping->size() >= WebPicturesState::kMaxWaiting) return;
    keeping->insert(mail);
    s->setPicture(mail, bytes, [mail, keeping](Error error) {
      keeping->remove(mail);
      reportError(error, QStringLiteral("Storing the site icon of %1").arg(mail));
    });
  };
  const auto sites = SiteIconSearch::create(std::make_shared<WebPictureFetch>(http::HttpEngine::create(), siteFetchOptions), siteOptions,
                                            [waiting, keep](const QString& domain, const QByteArray& bytes) {
                                              for (const QString& mail : waiting->values(domain)) keep(mail, bytes);
                                              waiting->remove(domain);
                                            });
  // Gravatar first, then the photo the user's contacts hold, then the sender's site.
  searchOptions.notFound = [sites, waiting, keep, store, web = std::weak_ptr<WebPicturesState>(parts.pictures->webState())](const QString& mail) {
    if (SenderPictures::keepContactPhoto(store.lock(), web.lock(), mail)) return;
    if (const QByteArray icon = sites->iconOf(mail); !icon.isEmpty()) return keep(mail, icon);
    const QString domain = SiteIconSearch::domainOf(mail);
    if (domain.isEmpty() || sites->stateOf(mail) == SiteIconSearch::State::None) return;
    if (!waiting->contains(domain, mail) && waiting->size() < 10000) waiting->insert(domain, mail);
    sites->search(mail);
  };
  searchOptions.cancelled = [sites, waiting] {
    sites->cancelAll();
    waiting->clear();
  };
  parts.pictures->setWebSearch(WebPictureSearch::create(fetch, searchOptions, [store](const QString& mail, const QByteArray& bytes) {
    if (const auto s = store.lock())
      s->setPicture(mail, bytes, [mail](Error error) { reportError(error, QStringLiteral("Storing the web's picture of %1").arg(mail)); });
  }));
  parts.pictures->setWebAllowed(UserDefaults::standard().boolValue(QString::fromLatin1(kWebPicturesKey), false));
  return parts;
}

void setWebPicturesAllowed(const std::shared_ptr<SenderPictures>& pictures, bool on) {
  if (pictures) pictures->setWebAllowed(on);
  // The defaults file is written off the main thread.
  ConcurrentQueue::global(QueuePriority::Background)->async([on] {
    reportError(UserDefaults::standard().setValue(QString::fromLatin1(kWebPicturesKey), on), QStringLiteral("Storing the web pictures' switch"));
  });
}

}  // namespace skylark
