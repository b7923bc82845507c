// The option values that conditions and actions store, compared and shown by each class's own
// rule: account references by address, folder references by row ids, groups by id, sounds,
// scripts and plug-ins by what names them, numbers and strings by value.
#pragma once

#include <QString>

#include "platform/foundation/ArchiveValue.h"

namespace skylark::rulevalues {

bool equal(const ArchiveValue& a, const ArchiveValue& b);
// The display text of a value: a folder's name, an account's address, a script's or a sound's
// file name; a number or string as it is.
QString pretty(const ArchiveValue& value);

}  // namespace skylark::rulevalues
