// Turns outside text (an address, a Message-ID, an attachment's or folder's name) into one safe
// path component, and joins it under a base folder only when the result stays inside it.
#pragma once

#include <QString>

namespace skylark {

// One component: "/", "\\", NUL and control characters become "_", unpaired surrogates too;
// "", "." and ".." become "_", "_" and "__"; the UTF-8 form is cut to maxBytes (1...255)
// on a character boundary, keeping a short extension. Different names may give the same
// component; callers that need a free name pick one after this.
QString SafePathComponent(const QString& name, int maxBytes = 255);

// base + "/" + SafePathComponent(name), cleaned; empty when base is empty or the result would
// not lie strictly inside base.
QString SafeChildPath(const QString& base, const QString& name);

// Whether the cleaned path lies strictly inside the cleaned base (by text, links not followed).
bool PathLiesUnder(const QString& path, const QString& base);

}  // namespace skylark
