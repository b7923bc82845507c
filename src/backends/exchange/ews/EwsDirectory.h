// The Exchange directory: the ResolveNames and ExpandDL requests and their readers, and an
// account's directory over them as the global address list asks it.
#pragma once

#include <QHash>
#include <QList>

#include <atomic>
#include <memory>
#include <mutex>

#include "backends/exchange/ews/EXEnvelope.h"
#include "backends/exchange/ews/EXResolution.h"
#include "backends/exchange/ews/ExchangeDirectory.h"
#include "backends/exchange/ews/EwsTransport.h"
#include "platform/foundation/Error.h"

namespace skylark {
class DispatchQueue;
class SerialQueue;
}

namespace skylark::ews {

// ResolveNames with full contact data; the text goes as it is, even an empty one.
EXEnvelope resolveNamesEnvelope(const QString& text);
// ExpandDL of the list with that item id, or (byAddress) of that e-mail address.
EXEnvelope expandDlEnvelope(const QString& idOrAddress, bool byAddress);

struct ResolveNamesRead {
  Error error;
  QList<EXResolution> resolutions;  // in answer order, at most kMaxResolutions
};
ResolveNamesRead readResolveNames(const QByteArray& body);

struct ExpandDlRead {
  Error error;
  QList<EXMailbox> members;  // in answer order, at most kMaxExpansion; lists among them are not expanded further
};
ExpandDlRead readExpandDl(const QByteArray& body);

// Either read fed as the answer arrives (EwsTransport::postStreamed), so it is read once.
class DirectoryReader {
 public:
  DirectoryReader();
  ~DirectoryReader();
  EwsXmlHandler& handler();
  // Once the answer was read, with the answer's own error.
  ResolveNamesRead takeResolutions(const Error& answerError);
  ExpandDlRead takeMembers(const Error& answerError);
  struct Handler;

 private:
  std::unique_ptr<Handler> handler_;
};

// An account's directory: every resolution on a connection of its own (never the account's
// pooled ones), run on the background queue so several accounts answer at once, and cancelled by
// ending its call in flight; list expansions one after another on the account's queue.
class EwsDirectory final : public ExchangeDirectory, public std::enable_shared_from_this<EwsDirectory> {
 public:
  // A new transport for one call (its own connection), or the error why none can be made.
  using TransportMaker = std::function<std::shared_ptr<EwsTransport>(Error*)>;
  static std::shared_ptr<EwsDirectory> create(QString accountMail, TransportMaker maker,
                                              std::shared_ptr<DispatchQueue> background = nullptr);

  QString accountMail() const override { return accountMail_; }
  std::uint64_t resolve(const QString& text, Resolved done) override;
  void cancel(std::uint64_t id) override;
  void expand(const QString& mail, Expanded done) override;

  // Resolutions whose request has not ended yet, cancelled ones included (for tests).
  int running() const { return inFlight_->load(); }

 private:
  EwsDirectory(QString accountMail, TransportMaker maker, std::shared_ptr<DispatchQueue> background);
  struct Search {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::shared_ptr<EwsTransport> transport;
  };
  void finish(std::uint64_t id);

  QString accountMail_;
  TransportMaker maker_;
  std::shared_ptr<DispatchQueue> background_;
  std::shared_ptr<SerialQueue> queue_;
  mutable std::mutex mutex_;
  QHash<std::uint64_t, std::shared_ptr<Search>> searches_;
  std::uint64_t next_ = 0;
  std::shared_ptr<std::atomic<int>> inFlight_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace skylark::ews
