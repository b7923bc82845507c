// The texts a message cell's header draws, without widgets: the short excerpt of a closed row,
// the recipients lines of both forms, and every mail field as an isolated bidirectional run, so
// that a name carrying U+202E cannot reorder the text drawn after it.
#pragma once

#include <QString>

namespace skylark {

// The field between FIRST STRONG ISOLATE and POP DIRECTIONAL ISOLATE; empty stays empty.
QString isolated(const QString& mailField);

// The excerpt of a closed row: the first 100 characters, cut after the first character of the
// earliest of "?", ". ", ": ", "> ", "(", "=".
QString cutExcerpt(const QString& excerpt);

// "To: <to> - CC: <cc>" (or "To: <to>") after the sender of the open row.
QString openRecipientsText(const QString& to, const QString& cc);
// A closed row: "To: <to> - <excerpt>".
QString closedRowText(const QString& to, const QString& excerpt);
// A row shown in full below a short header: the recipients, always ending with a colon.
QString fullRowRecipientsText(const QString& to, const QString& cc);

}  // namespace skylark
