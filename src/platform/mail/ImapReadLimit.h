// A cap on how much one IMAP exchange may read from the server, so a hostile or broken server
// cannot make the session buffer without end: the stream's low layer is wrapped and fails the
// read once the budget of the running command is spent.
#pragma once

#include <cstddef>

struct _mailstream;

namespace skylark {

struct ImapReadBudget {
  size_t limit = 0;  // 0: no limit
  size_t used = 0;
  bool exceeded = false;
  void reset(size_t newLimit) { limit = newLimit; used = 0; exceeded = false; }
};

// Wraps the stream's current low layer; the budget must outlive the stream. False when out of memory
// (the stream is then left as it was).
bool ImapInstallReadLimit(_mailstream* stream, ImapReadBudget* budget);

// Shows the stream's own low layer for as long as it lives, for helpers that must see the
// driver that made the stream (waiting for data, TLS state).
class ImapReadLimitBypass {
 public:
  explicit ImapReadLimitBypass(_mailstream* stream);
  ~ImapReadLimitBypass();
  ImapReadLimitBypass(const ImapReadLimitBypass&) = delete;
  ImapReadLimitBypass& operator=(const ImapReadLimitBypass&) = delete;

 private:
  _mailstream* stream_;
  void* outer_ = nullptr;
};

}  // namespace skylark
