#include "backends/exchange/ews/EwsDirectory.h"

#include "backends/exchange/ews/EwsConnection.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"

namespace skylark::ews {

std::shared_ptr<EwsDirectory> EwsDirectory::create(QString accountMail, TransportMaker maker, std::shared_ptr<DispatchQueue> background) {
  return std::shared_ptr<EwsDirectory>(new EwsDirectory(std::move(accountMail), std::move(maker), std::move(background)));
}

EwsDirectory::EwsDirectory(QString accountMail, TransportMaker maker, std::shared_ptr<DispatchQueue> background)
    : accountMail_(std::move(accountMail)),
      maker_(std::move(maker)),
      background_(background ? std::move(background) : ConcurrentQueue::global(QueuePriority::Background)),
      queue_(SerialQueue::create(QStringLiteral("Exchange directory ") + accountMail_, QueuePriority::Background)) {}

std::uint64_t EwsDirectory::resolve(const QString& text, Resolved done) {
  auto search = std::make_shared<Search>();
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    id = ++next_;
    searches_.insert(id, search);
  }
  std::weak_ptr<EwsDirectory> weak = weak_from_this();
  inFlight_->fetch_add(1);
  background_->async([weak, search, id, text, maker = maker_, account = accountMail_, inFlight = inFlight_,
                      done = std::move(done)]() mutable {
    Error error;
    QList<EXResolution> found;
    if (!search->cancelled.load()) {
      std::shared_ptr<EwsTransport> transport = maker(&error);
      if (transport) {
        {
          std::lock_guard lock(search->mutex);
          search->transport = transport;
        }
        // A cancel that came before the transport was known ends nothing: look again now.
        if (!search->cancelled.load()) {
          EwsConnection connection(transport);
          found = connection.resolveNames(text, &error);
        }
        std::lock_guard lock(search->mutex);
        search->transport.reset();
      }
    }
    for (EXResolution& entry : found) entry.accountMail = account;
    inFlight->fetch_sub(1);
    MainQueue::shared()->async([weak, search, id, error, found = std::move(found), done = std::move(done)]() mutable {
      if (auto self = weak.lock()) self->finish(id);
      if (search->cancelled.load() || !done) return;
      done(error, std::move(found));
    });
  });
  return id;
}

void EwsDirectory::finish(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  searches_.remove(id);
}

void EwsDirectory::cancel(std::uint64_t id) {
  std::shared_ptr<Search> search;
  {
    std::lock_guard lock(mutex_);
    search = searches_.take(id);
  }
  if (!search) return;
  search->cancelled.store(true);
  std::shared_ptr<EwsTransport> transport;
  {
    std::lock_guard lock(search->mutex);
    transport = search->transport;
  }
  if (transport) transport->cancel();
}

void EwsDirectory::expand(const QString& mail, Expanded done) {
  queue_->async([mail, maker = maker_, done = std::move(done)]() mutable {
    Error error;
    QList<EXMailbox> members;
    if (std::shared_ptr<EwsTransport> transport = maker(&error)) {
      EwsConnection connection(transport);
      members = connection.expandDL(mail, &error);
    }
    MainQueue::shared()->async([error, members = std::move(members), done = std::move(done)]() mutable {
      if (done) done(error, std::move(members));
    });
  });
}

}  // namespace skylark::ews
