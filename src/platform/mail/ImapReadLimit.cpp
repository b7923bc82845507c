// The budget-keeping low layer of an IMAP stream.
#include "platform/mail/ImapReadLimit.h"

#include <libetpan/libetpan.h>

#include <cstdlib>

namespace skylark {

namespace {
// Puts a counting layer around a stream's low layer: reads are charged to a shared budget,
// everything else is handed to the inner layer. Installing swaps the wrapper in, and from then on
// freeing the wrapper frees the inner layer too. The bypass swaps the inner layer back for a
// while, recognising the wrapper by the address of its driver table.
struct Wrapped {
  mailstream_low* inner;
  ImapReadBudget* budget;
};

Wrapped* W(mailstream_low* s) { return static_cast<Wrapped*>(s->data); }

ssize_t limitedRead(mailstream_low* s, void* buf, size_t count) {
  Wrapped* w = W(s);
  ImapReadBudget* b = w->budget;
  if (b->limit) {
    // The flag is raised by the first read after the budget is spent, not by the one that spends
    // it: an exchange of exactly limit bytes leaves exceeded false.
    if (b->used >= b->limit) {
      b->exceeded = true;
      return -1;
    }
    // With limit 100 and used 90, a request for 64 bytes is cut to 10, so used cannot pass limit.
    if (count > b->limit - b->used) count = b->limit - b->used;
  }
  ssize_t r = mailstream_low_read(w->inner, buf, count);
  if (r > 0) b->used += size_t(r);
  return r;
}
ssize_t limitedWrite(mailstream_low* s, const void* buf, size_t count) {
  // The inner layer writes the log record: it must know whether the data is private.
  W(s)->inner->privacy = s->privacy;
  return mailstream_low_write(W(s)->inner, buf, count);
}
int limitedClose(mailstream_low* s) { return mailstream_low_close(W(s)->inner); }
int limitedFd(mailstream_low* s) { return mailstream_low_get_fd(W(s)->inner); }
// The inner pointer lives in the wrapper, so the inner layer goes first. The budget belongs to the
// caller and stays.
void limitedFree(mailstream_low* s) {
  Wrapped* w = W(s);
  mailstream_low_free(w->inner);
  std::free(w);
  std::free(s);
}
void limitedCancel(mailstream_low* s) { mailstream_low_cancel(W(s)->inner); }
struct mailstream_cancel* limitedGetCancel(mailstream_low* s) { return mailstream_low_get_cancel(W(s)->inner); }
carray* limitedChain(mailstream_low* s) { return mailstream_low_get_certificate_chain(W(s)->inner); }
int limitedSetupIdle(mailstream_low* s) { return mailstream_low_setup_idle(W(s)->inner); }
int limitedUnsetupIdle(mailstream_low* s) { return mailstream_low_unsetup_idle(W(s)->inner); }
int limitedInterruptIdle(mailstream_low* s) { return mailstream_low_interrupt_idle(W(s)->inner); }

// The entries are positional and must keep the order of libetpan's driver struct.
mailstream_low_driver kLimitedDriver = {
    limitedRead,     limitedWrite,    limitedClose,     limitedFd,          limitedFree,         limitedCancel,
    limitedGetCancel, limitedChain,   limitedSetupIdle, limitedUnsetupIdle, limitedInterruptIdle,
};
}  // namespace

bool ImapInstallReadLimit(_mailstream* stream, ImapReadBudget* budget) {
  mailstream_low* inner = mailstream_get_low(stream);
  if (!inner) return false;
  // Allocated with malloc because limitedFree releases it with free.
  auto* w = static_cast<Wrapped*>(std::malloc(sizeof(Wrapped)));
  if (!w) return false;
  w->inner = inner;
  w->budget = budget;
  mailstream_low* outer = mailstream_low_new(w, &kLimitedDriver);
  if (!outer) {
    std::free(w);
    return false;
  }
  // The inner layer keeps its own time-out; the outer one reads through it.
  mailstream_low_set_timeout(outer, mailstream_low_get_timeout(inner));
  mailstream_set_low(stream, outer);
  return true;
}

ImapReadLimitBypass::ImapReadLimitBypass(_mailstream* stream) : stream_(stream) {
  mailstream_low* low = stream ? mailstream_get_low(stream) : nullptr;
  // Without the wrapper on top outer_ stays null, and the destructor then changes nothing.
  if (!low || low->driver != &kLimitedDriver) return;
  outer_ = low;
  // Reads made while the bypass lives go straight to the inner layer and are not counted.
  mailstream_set_low(stream, W(low)->inner);
}

ImapReadLimitBypass::~ImapReadLimitBypass() {
  if (outer_) mailstream_set_low(stream_, static_cast<mailstream_low*>(outer_));
}

}  // namespace skylark
