// Single scans over HTML text for the cleaning steps of message bodies: removing tags and whole
// elements by name, and replacing spans between a word and a closing character. Each runs in time
// linear in the text, whatever it holds.
#pragma once

#include <QLatin1StringView>
#include <QString>

#include <functional>
#include <initializer_list>

namespace skylark::html_scan {

// Every tag "<name...>" of the names given removed (a tag starts with one of them,
// case-insensitively, and has a closing ">").
QString RemoveTags(const QString& text, std::initializer_list<QLatin1StringView> names);
// Every element "<name...>...</name>" removed with its content (case-insensitive).
QString RemoveElements(const QString& text, QLatin1StringView name);
// What a rewrite does with one occurrence of its word: with `end` < 0 it stays (and the scan
// goes on after the word, unless `last`); otherwise the text from the word up to `end` becomes
// `with`, and the scan goes on from `end` (stops there with `last`).
struct SpanEdit {
  qsizetype end = -1;
  QString with;
  bool last = false;
};
// Every occurrence of `word` (case-insensitive) handed to `edit` with the index just after it.
QString RewriteSpans(const QString& text, QLatin1StringView word, const std::function<SpanEdit(qsizetype body)>& edit);
// Every span from `word` (case-insensitive) to the first `end` after it becomes `with`; with
// `nonEmpty` at least one character other than `end` must lie between them.
QString ReplaceSpans(const QString& text, QLatin1StringView word, QChar end, bool nonEmpty, QLatin1StringView with);

}  // namespace skylark::html_scan
