// A date formatter that several threads may share: every conversion runs under the formatter's own lock.
#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <unicode/datefmt.h>

namespace skylark {

class SafeDateFormatter {
 public:
  explicit SafeDateFormatter(std::unique_ptr<icu::DateFormat> formatter);

  // Nothing for no date (an invalid QDateTime).
  std::optional<QString> stringFromDate(const QDateTime& date) const;
  // The whole text must be read; nothing when it does not match.
  std::optional<QDateTime> dateFromString(const QString& text) const;

  // Runs `work` with exclusive use of the formatter (the lock stands in for a serial queue).
  // `work` must not call back into this formatter.
  void run(const std::function<void(icu::DateFormat&)>& work) const;

  const icu::DateFormat& dateFormatter() const { return *formatter_; }

 private:
  std::unique_ptr<icu::DateFormat> formatter_;
  mutable std::mutex lock_;
};

}  // namespace skylark
