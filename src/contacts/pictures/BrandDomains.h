// Which built-in brand a sender's domain belongs to: the first label of its registrable domain
// (by the public suffix list), matched whole against the brands known, never as a substring, so
// "notgoogle.com" and "google.evil.com" are no one's. No brand's picture ships with the program:
// the name is what a drawn icon keys on.
#pragma once

#include <QString>

namespace skylark {

namespace BrandDomains {

// The registrable domain of a host or of an address's domain ("mail.google.co.uk" →
// "google.co.uk"); the host itself when it has none (a public suffix, a number).
QString registrableDomain(const QString& hostOrMail);
// The brand's name, or empty.
QString brandOf(const QString& hostOrMail);

}  // namespace BrandDomains

}  // namespace skylark
