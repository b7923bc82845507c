// The one lookup of user-visible texts, keyed by the English text; a missing translation shows
// the English key itself.
#pragma once

#include <QString>

namespace skylark {

// The text of the user's language for the English text.
QString L(const char* english);
// The same for a key built at run time (folder names and the like).
QString L(const QString& english);

// Loads the translation table of a language ("de", "fr_CA"…) from the program's resources and
// makes it the one L() reads; false (and English texts) when there is none.
bool LoadTranslations(const QString& language);

}  // namespace skylark
