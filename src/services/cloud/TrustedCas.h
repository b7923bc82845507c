// The certificates a service's answers are checked against: a file given once, or the file the
// program trusts when each request goes (it may be set after the links were made). Empty: the
// system's.
#pragma once

#include <QString>

#include <functional>

namespace skylark::cloud {

class TrustedCas {
 public:
  TrustedCas() = default;
  TrustedCas(QString file) : file_(std::move(file)) {}                // NOLINT: a file is the usual form
  TrustedCas(std::function<QString()> now) : now_(std::move(now)) {}  // NOLINT
  QString file() const { return now_ ? now_() : file_; }

 private:
  QString file_;
  std::function<QString()> now_;
};

}  // namespace skylark::cloud
