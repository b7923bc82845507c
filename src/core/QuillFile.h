// The program's own file-manager operations on paths: making folders, listing visible entries, and
// finding a free file name in a folder for a name that came from outside (an attachment, say).
#pragma once

#include "platform/foundation/Error.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace skylark::quill {

// True when something already stands at the path (a file too: nothing is made then), otherwise
// whether making the folder and its missing parents succeeded. A failed creation fills `error`,
// which is left alone otherwise.
bool CreateDirectory(const QString& path, Error* error = nullptr);

// The folder's entries whose names do not begin with ".", as names or as full paths; nothing when
// the path is no folder that can be listed.
std::optional<QStringList> DirectoryList(const QString& path, bool fullPath = false);

// The full paths of the files at or below the path: empty for a missing path, the path alone for a
// file. Hidden entries and what lies below them are left out, and links to folders are not
// entered, so the walk stays inside the tree. Nothing when the path is a folder that cannot be listed.
std::optional<QStringList> DirectoryListRecursive(const QString& path);

// A full path in `folder` at which nothing exists yet: the name itself, then base_1.ext,
// base_2.ext… (the number always follows the first base). The name comes from mail, so only its
// last component is used and it is made one safe component (no "..", NUL or control characters);
// the answer always lies inside the folder. Empty for an empty folder path. A dangling link counts
// as taken. The path is found, not reserved. A taken candidate that `reusable` accepts (a file
// that already holds what would be written there) is answered as well.
QString GetGoodPath(const QString& name, const QString& folder,
                    const std::function<bool(const QString& path)>& reusable = {});

}  // namespace skylark::quill
