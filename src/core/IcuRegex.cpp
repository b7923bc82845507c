// A compiled ICU regular expression, safe to share between threads.
#include "core/IcuRegex.h"

#include "core/IcuBridge.h"

#include <QStringList>

namespace skylark {

using icu_bridge::FromIcu;
using icu_bridge::ToIcu;

namespace {
// Some patterns nest quantifiers; a hostile text then gives up (no match) instead of hanging.
constexpr int32_t kTimeLimit = 2000;
}  // namespace

// Every search starts here with a new matcher, because a matcher holds the state of one search
// while the compiled pattern is only read. Null covers both an invalid pattern and an ICU failure,
// and callers answer it with their "no match" result.
std::unique_ptr<icu::RegexMatcher> IcuRegex::matcher(const icu::UnicodeString& input) const {
  if (!pattern_) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(input, status));
  if (U_SUCCESS(status)) matcher->setTimeLimit(kTimeLimit, status);
  if (U_FAILURE(status)) return nullptr;
  return matcher;
}

// On a compile error pattern_ stays null, which is what isValid and matcher test; the error's
// position is not kept.
IcuRegex::IcuRegex(const QString& pattern, uint32_t flags) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError error;
  std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(ToIcu(pattern), flags, error, status));
  if (U_SUCCESS(status)) pattern_ = std::move(compiled);
}

bool IcuRegex::matchesWhole(const QString& text) const {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString input = ToIcu(text);
  std::unique_ptr<icu::RegexMatcher> matcher = this->matcher(input);
  if (!matcher) return false;
  const bool whole = matcher->matches(status);
  // Running into the time limit shows up as a failed status, which counts as no match.
  return U_SUCCESS(status) && whole;
}

QList<RegexMatch> IcuRegex::findAll(const QString& text) const {
  QList<RegexMatch> found;
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString input = ToIcu(text);
  std::unique_ptr<icu::RegexMatcher> matcher = this->matcher(input);
  if (!matcher) return found;
  // A failure midway ends the loop but keeps the matches already found. For digits in "ab12",
  // start 2 and end 4 give location 2, length 2.
  while (matcher->find(status) && U_SUCCESS(status)) {
    const int32_t start = matcher->start(status);
    const int32_t end = matcher->end(status);
    if (U_FAILURE(status)) break;
    found.append({start, end - start});
  }
  return found;
}

QStringList IcuRegex::findAllTexts(const QString& text) const {
  QStringList texts;
  for (const RegexMatch& match : findAll(text)) texts.append(text.mid(match.location, match.length));
  return texts;
}

QString IcuRegex::replaceAll(const QString& text, const QString& replacement) const {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString input = ToIcu(text);
  std::unique_ptr<icu::RegexMatcher> matcher = this->matcher(input);
  if (!matcher) return text;
  // A literal replacement: "$" and "\" in it mean nothing.
  QString quoted = replacement;
  // Backslashes are doubled first; in the other order, those added before "$" would be doubled too
  // and the "$" would be live again.
  quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'$', QStringLiteral("\\$"));
  const icu::UnicodeString out = matcher->replaceAll(ToIcu(quoted), status);
  return U_SUCCESS(status) ? FromIcu(out) : text;
}

}  // namespace skylark
