// The icons of senders' sites.
#include "contacts/pictures/SiteIconSearch.h"

#include <QBuffer>
#include <QImageReader>
#include <QRegularExpression>
#include <QTimer>

#include "contacts/pictures/BrandDomains.h"
#include "contacts/pictures/PictureDecoder.h"
#include "platform/foundation/MainQueue.h"

namespace skylark {

// Finds one icon per registrable domain by asking a short list of addresses one after another.
// search() makes a Run and next() sends its first request; each answer comes back through
// answered(), which either ends the run with an icon or lets next() ask the following address. A
// Run lives in runs_ while it is under way, and its outcome stays in entries_, which is what
// stateOf() and iconOf() read. The answers, the budget timer and cancelAll() can all end a run, so
// its done flag decides which came first and later arrivals are dropped.
struct SiteIconSearch::Run {
  QString domain;
  QUrl base;
  QList<QUrl> left;  // what is still to be asked, in order
  bool page = true;  // the next answer is the home page's
  bool failed = false;  // a request failed rather than answered: the domain is tried again later
  bool done = false;
  int asked = 0;
  std::shared_ptr<WebPictureFetch::Token> token;
  std::unique_ptr<QTimer> budget;
};

std::shared_ptr<SiteIconSearch> SiteIconSearch::create(std::shared_ptr<WebPictureFetch> fetch, Options options, Found found) {
  return std::shared_ptr<SiteIconSearch>(new SiteIconSearch(std::move(fetch), std::move(options), std::move(found)));
}

SiteIconSearch::SiteIconSearch(std::shared_ptr<WebPictureFetch> fetch, Options options, Found found)
    : fetch_(std::move(fetch)), options_(std::move(options)), found_(std::move(found)) {}

QString SiteIconSearch::domainOf(const QString& mailOrHost) {
  const QString trimmed = mailOrHost.trimmed().toLower();
  const QString host = trimmed.contains(u'@') ? trimmed.section(u'@', -1) : trimmed;
  if (host.isEmpty()) return {};
  return BrandDomains::registrableDomain(host).toLower();
}

// Tags are matched by pattern, not parsed as a document, and only within the first kMaxPageBytes.
// The cap of 16 counts links kept, so stylesheets and other links do not use it up.
QStringList SiteIconSearch::iconLinks(const QByteArray& html) {
  static const QRegularExpression tag(QStringLiteral("<link\\b([^>]*)>"), QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression attribute(QStringLiteral("([a-zA-Z-]+)\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s\"'>]+))"));
  const QString page = QString::fromUtf8(html.left(kMaxPageBytes));
  QStringList touch, icons;
  for (auto it = tag.globalMatch(page); it.hasNext() && touch.size() + icons.size() < 16;) {
    const QString attributes = it.next().captured(1);
    QString rel, href;
    for (auto a = attribute.globalMatch(attributes); a.hasNext();) {
      const QRegularExpressionMatch m = a.next();
      const QString name = m.captured(1).toLower();
      // Only one of the three groups (double-quoted, single-quoted, bare) matches and the others
      // are empty, so joining them gives the value.
      const QString value = m.captured(2) + m.captured(3) + m.captured(4);
      if (name == u"rel") rel = value.toLower().simplified();
      else if (name == u"href") href = value.trimmed();
    }
    if (href.isEmpty()) continue;
    // Whole words are compared: "Shortcut Icon" becomes "shortcut" and "icon" and is taken, while
    // "mask-icon" is not.
    const QStringList kinds = rel.split(u' ', Qt::SkipEmptyParts);
    if (kinds.contains(QStringLiteral("apple-touch-icon")) || kinds.contains(QStringLiteral("apple-touch-icon-precomposed"))) touch << href;
    else if (kinds.contains(QStringLiteral("icon"))) icons << href;
  }
  return touch + icons;
}

// "//cdn.example.com/i.png" on an https page becomes an https address; an "http:" or "data:" link
// gives an empty URL.
QUrl SiteIconSearch::resolved(const QUrl& page, const QString& link) {
  const QUrl url = page.resolved(QUrl(link));
  return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty() ? url : QUrl();
}

bool SiteIconSearch::acceptable(const QByteArray& bytes) {
  if (bytes.isEmpty() || bytes.size() > kMaxIconBytes || !PictureDecoder::isReadable(PictureDecoder::sniff(bytes))) return false;
  // The size from the picture's head; the picture itself is decoded by the store, off this thread.
  QByteArray copy = bytes;
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // A head that cannot be read gives an invalid size of -1 by -1, which fails the test below. 32
  // by 32 passes, 64 by 31 does not.
  const QSize size = reader.size();
  return size.width() >= kMinSide && size.height() >= kMinSide;
}

// value() returns a default Entry for a domain not searched, so asking gives Unknown and adds
// nothing to entries_.
SiteIconSearch::State SiteIconSearch::stateOf(const QString& mailOrHost) const { return entries_.value(domainOf(mailOrHost)).state; }

QByteArray SiteIconSearch::iconOf(const QString& mailOrHost) const { return entries_.value(domainOf(mailOrHost)).icon; }

bool SiteIconSearch::search(const QString& mailOrHost) {
  const QString domain = domainOf(mailOrHost);
  // Checked before entries_ is touched: a domain turned away because kMaxRunning searches run
  // stays Unknown and can be asked for again.
  if (domain.isEmpty() || runs_.size() >= kMaxRunning) return false;
  Entry& entry = entries_[domain];
  // Searched now, or answered for good; a failure waits for its day.
  const bool again = entry.state == State::Unknown || (entry.state == State::Failed && now() >= entry.retryAt);
  if (!again) return false;
  entry.state = State::Running;
  auto run = std::make_shared<Run>();
  run->domain = domain;
  run->base = options_.siteOf ? options_.siteOf(domain) : QUrl(QStringLiteral("https://%1/").arg(domain));
  run->left = {run->base};
  run->budget = std::make_unique<QTimer>();
  run->budget->setSingleShot(true);
  run->budget->setTimerType(Qt::PreciseTimer);
  std::weak_ptr<SiteIconSearch> weak = weak_from_this();
  // The run owns the timer and the timer owns this handler, so a strong pointer here would keep
  // the run alive in a circle.
  std::weak_ptr<Run> weakRun = run;
  QObject::connect(run->budget.get(), &QTimer::timeout, [weak, weakRun] {
    const auto self = weak.lock();
    const auto r = weakRun.lock();
    if (!self || !r || r->done) return;
    // The site used its time: what runs is cancelled, and the domain is tried again later.
    if (r->token) r->token->cancel();
    r->failed = true;
    self->finish(r, State::Failed);
  });
  run->budget->start(kBudget);
  // Entered before the first request, since finish() takes the run out of this table.
  runs_.insert(domain, run);
  next(run);
  return true;
}

void SiteIconSearch::next(const std::shared_ptr<Run>& run) {
  if (run->done) return;
  // With four requests, the home page and the touch icon leave two, so the favicon is reached only
  // when the page added at most one link. A run in which any request failed ends as Failed and may
  // be retried; None is kept.
  if (run->left.isEmpty() || run->asked >= kMaxRequests) return finish(run, run->failed ? State::Failed : State::None);
  const QUrl url = run->left.takeFirst();
  ++run->asked;
  ++requests_;
  // A request under way holds its run but not the search, so an answer that comes after the search
  // is gone is dropped.
  std::weak_ptr<SiteIconSearch> weak = weak_from_this();
  run->token = fetch_->get(url, MainQueue::shared(), [weak, run](const WebPictureFetch::Answer& answer) {
    if (const auto self = weak.lock()) self->answered(run, answer);
  });
}

void SiteIconSearch::answered(const std::shared_ptr<Run>& run, const WebPictureFetch::Answer& answer) {
  if (run->done) return;
  // This request is over; the budget and cancelAll() must find no token until next() sets another.
  run->token.reset();
  const bool page = run->page;
  run->page = false;
  // A 404 is an answer, not a failure: it moves the run on without making the domain due for a
  // retry.
  if (!answer.error.ok()) run->failed = true;
  const bool ok = answer.error.ok() && answer.status == 200;
  if (ok && acceptable(answer.body)) return finish(run, State::Found, answer.body);
  if (page) {
    // The home page was no picture: the touch icon, the page's links and the favicon follow.
    run->left.append(resolved(run->base, QStringLiteral("apple-touch-icon.png")));
    // Links are resolved against the address that answered, which after a redirect may be another
    // host than run->base.
    if (ok)
      for (const QString& link : iconLinks(answer.body))
        if (const QUrl url = resolved(answer.url.isValid() ? answer.url : run->base, link); url.isValid() && !run->left.contains(url)) run->left.append(url);
    const QUrl favicon = resolved(run->base, QStringLiteral("favicon.ico"));
    // A page often names its favicon itself; asking for it twice would waste one of the few
    // requests.
    if (!run->left.contains(favicon)) run->left.append(favicon);
  }
  next(run);
}

// The slot in runs_ is freed and the entry written before found_ is called, so the callback
// already sees the new state and icon.
void SiteIconSearch::finish(const std::shared_ptr<Run>& run, State state, const QByteArray& icon) {
  if (run->done) return;
  run->done = true;
  if (run->budget) run->budget->stop();
  runs_.remove(run->domain);
  Entry& entry = entries_[run->domain];
  entry.state = state;
  if (state == State::Failed) entry.retryAt = now().addSecs(kRetrySeconds);
  if (state == State::Found) {
    entry.icon = icon;
    if (found_) found_(run->domain, icon);
  }
}

// Unlike finish(), this forgets the domains: their entries go, so they are Unknown and can be
// searched at once, and found_ is not called. Answers still on their way meet done and are
// dropped.
void SiteIconSearch::cancelAll() {
  const auto runs = runs_;
  for (const auto& run : runs) {
    if (run->token) run->token->cancel();
    run->done = true;
    if (run->budget) run->budget->stop();
    entries_.remove(run->domain);
  }
  runs_.clear();
}

}  // namespace skylark
