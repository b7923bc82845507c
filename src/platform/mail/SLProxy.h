// The source of new Message-IDs, and the framework's temporary folder setting; one shared
// instance, safe to use from any thread.
#pragma once

#include <QString>

#include <mutex>

namespace skylark {

class SLProxy {
 public:
  static SLProxy& shared();

  // A new id on every call: 32 random hexadecimal digits, a counter, "@" and this machine's
  // host name; no brackets, no "/" and no blanks, so it is also a safe path component.
  QString messageId();
  // The same form with the right part taken from the sending address's domain (as its A-label),
  // so an id names the sender's domain and never this machine; the host name form when the
  // address has no usable domain.
  QString messageIdFor(const QString& address);

  void setTempString(const QString& folder);
  QString tempString() const;

 private:
  SLProxy() = default;
  mutable std::mutex mutex_;
  QString temp_;
};

}  // namespace skylark
