// A compiled ICU regular expression (the program's patterns are written in ICU's syntax), safe to
// share between threads: each use makes its own matcher.
#pragma once

#include <QList>
#include <QString>

#include <memory>

#include <unicode/regex.h>

namespace skylark {

struct RegexMatch {
  qsizetype location = 0;  // in UTF-16 code units
  qsizetype length = 0;
};

class IcuRegex {
 public:
  // `flags` are ICU's UREGEX_* bits. A pattern that does not compile matches nothing.
  explicit IcuRegex(const QString& pattern, uint32_t flags = 0);

  bool isValid() const { return pattern_ != nullptr; }
  bool matchesWhole(const QString& text) const;
  QList<RegexMatch> findAll(const QString& text) const;
  QStringList findAllTexts(const QString& text) const;
  QString replaceAll(const QString& text, const QString& replacement) const;

 private:
  // A matcher over `input` (which must outlive it) with the time limit set; null when it cannot be made.
  std::unique_ptr<icu::RegexMatcher> matcher(const icu::UnicodeString& input) const;

  std::unique_ptr<icu::RegexPattern> pattern_;
};

}  // namespace skylark
