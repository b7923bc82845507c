// A date formatter that several threads may share: every conversion runs under the formatter's own lock.
#include "core/SafeDateFormatter.h"

#include "core/IcuBridge.h"

namespace skylark {

SafeDateFormatter::SafeDateFormatter(std::unique_ptr<icu::DateFormat> formatter)
    : formatter_(std::move(formatter)) {}

std::optional<QString> SafeDateFormatter::stringFromDate(const QDateTime& date) const {
  if (!date.isValid() || !formatter_) return std::nullopt;
  std::lock_guard guard(lock_);
  return icu_bridge::Format(*formatter_, date);
}

std::optional<QDateTime> SafeDateFormatter::dateFromString(const QString& text) const {
  if (text.isNull() || !formatter_) return std::nullopt;
  std::lock_guard guard(lock_);
  QDateTime date = icu_bridge::ParseWhole(*formatter_, text);
  if (!date.isValid()) return std::nullopt;
  return date;
}

void SafeDateFormatter::run(const std::function<void(icu::DateFormat&)>& work) const {
  if (!formatter_) return;
  std::lock_guard guard(lock_);
  work(*formatter_);
}

}  // namespace skylark
