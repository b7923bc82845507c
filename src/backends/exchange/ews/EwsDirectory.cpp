#include "backends/exchange/ews/EwsDirectory.h"

#include "backends/exchange/ews/EwsAnswer.h"
#include "backends/exchange/ews/EwsConnection.h"
#include "backends/exchange/ews/EwsNames.h"
#include "backends/exchange/ews/EwsReader.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"

namespace skylark::ews {

EXEnvelope resolveNamesEnvelope(const QString& text) {
  EXEnvelope envelope;
  XmlElement& op = envelope.addOperation(QStringLiteral("ResolveNames"), {{QStringLiteral("ReturnFullContactData"), QStringLiteral("true")}});
  op.add(XmlElement::withText(QStringLiteral("UnresolvedEntry"), text));
  return envelope;
}

EXEnvelope expandDlEnvelope(const QString& idOrAddress, bool byAddress) {
  EXEnvelope envelope;
  XmlElement& op = envelope.addOperation(QStringLiteral("ExpandDL"));
  op.add(named(QStringLiteral("Mailbox"), byAddress ? XmlElement::withText(QStringLiteral("t:EmailAddress"), idOrAddress)
                                                    : XmlElement::withAttribute(QStringLiteral("t:ItemId"), QStringLiteral("Id"),
                                                                                idOrAddress)));
  return envelope;
}

namespace {

// A mailbox's fields, written with or without the types prefix.
void readMailboxField(EXMailbox& box, const XmlName& local, const QString& text) {
  switch (local.id) {
    case XmlId::Name: box.name = text; break;
    case XmlId::EmailAddress: box.mail = text; break;
    case XmlId::MailboxType: box.type = text; break;
    case XmlId::RoutingType: box.routingType = text; break;
    default: break;
  }
}

void readContactField(EXContact& contact, const XmlName& local, const QString& text) {
  switch (local.id) {
    case XmlId::DisplayName: contact.displayname = text; break;
    case XmlId::GivenName: contact.givenname = text; break;
    case XmlId::Surname: contact.surname = text; break;
    case XmlId::ContactSource: contact.source = text; break;
    default: break;
  }
}

// Element children only, by depth: "t:Resolution" holds "t:Mailbox" and "t:Contact", whose own
// children are the fields; "m:DLExpansion" holds the members' "t:Mailbox" elements.
class DirectoryHandler : public EwsXmlHandler {
 public:
  QList<EXResolution> resolutions;
  QList<EXMailbox> members;

  void startElement(const XmlName& ns, const XmlName& local, const XmlAttributes&) override {
    ++depth_;
    if (!outer_ && ns == XmlId::typesNs && local == XmlId::Resolution) {
      outer_ = depth_;
      resolution_ = EXResolution{};
      resolving_ = true;
    } else if (!outer_ && ns == XmlId::messagesNs && local == XmlId::DLExpansion) {
      outer_ = depth_;
      resolving_ = false;
    } else if (outer_ && depth_ == outer_ + 1) {
      part_ = ns.id != XmlId::typesNs ? Part::none
              : local == XmlId::Mailbox ? Part::mailbox
              : (resolving_ && local == XmlId::Contact) ? Part::contact
                                                                  : Part::none;
      box_ = EXMailbox{};
      contact_ = EXContact{};
    }
  }

  void endElement(const XmlName&, const XmlName& local, const QString& text) override {
    if (outer_ && depth_ == outer_ + 2) {
      if (part_ == Part::mailbox) readMailboxField(box_, local, text);
      else if (part_ == Part::contact) readContactField(contact_, local, text);
    } else if (outer_ && depth_ == outer_ + 1) {
      if (part_ == Part::mailbox && resolving_) resolution_.mailbox = box_;
      else if (part_ == Part::mailbox && members.size() < kMaxExpansion) members.append(box_);
      else if (part_ == Part::contact) resolution_.contact = contact_;
      part_ = Part::none;
    } else if (outer_ && depth_ == outer_) {
      if (resolving_) {
        resolution_.checkGroup();
        if (resolutions.size() < kMaxResolutions) resolutions.append(resolution_);
      }
      outer_ = 0;
    }
    --depth_;
  }

 private:
  enum class Part { none, mailbox, contact };
  int depth_ = 0;
  int outer_ = 0;
  bool resolving_ = false;
  Part part_ = Part::none;
  EXResolution resolution_;
  EXMailbox box_;
  EXContact contact_;
};

}  // namespace

struct DirectoryReader::Handler : DirectoryHandler {};

DirectoryReader::DirectoryReader() : handler_(std::make_unique<Handler>()) {}
DirectoryReader::~DirectoryReader() = default;
EwsXmlHandler& DirectoryReader::handler() { return *handler_; }

ResolveNamesRead DirectoryReader::takeResolutions(const Error& answerError) {
  ResolveNamesRead read;
  read.error = answerError;
  if (!read.error) read.resolutions = std::move(handler_->resolutions);
  return read;
}

ExpandDlRead DirectoryReader::takeMembers(const Error& answerError) {
  ExpandDlRead read;
  read.error = answerError;
  if (!read.error) read.members = std::move(handler_->members);
  return read;
}

ResolveNamesRead readResolveNames(const QByteArray& body) {
  DirectoryReader reader;
  return reader.takeResolutions(readAnswer(body, &reader.handler()).error);
}

ExpandDlRead readExpandDl(const QByteArray& body) {
  DirectoryReader reader;
  return reader.takeMembers(readAnswer(body, &reader.handler()).error);
}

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
          found = connection.resolveNames(text, &error).value_or(QList<EXResolution>{});
          // Nobody of that name is an answer, not a failure.
          if (error.userInfo.value(QStringLiteral("ResponseCode")) == QLatin1String("ErrorNameResolutionNoResults")) error = Error::none();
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
      members = connection.expandDl(mail, true, &error).value_or(QList<EXMailbox>{});
    }
    MainQueue::shared()->async([error, members = std::move(members), done = std::move(done)]() mutable {
      if (done) done(error, std::move(members));
    });
  });
}

}  // namespace skylark::ews
