// The file rules of the attachment commands: where a copy goes, under which name, and how it is
// written so that a save never loses the file it copies from.
#pragma once

#include <QString>

#include "platform/foundation/Error.h"

namespace skylark::AttachmentFiles {

// A free path for a name that came with the mail: one safe component inside the folder, numbered
// when taken (report.pdf, report_1.pdf…); "" when there is none.
QString freeTarget(const QString& name, const QString& folder);

// Long spreadsheet paths (xls, xlsx in any case) are cut back to 230 characters before the
// extension, because the spreadsheet programs refuse longer ones; only the name is cut, never
// the folder part, and a cut name that is taken is numbered again.
QString spreadsheetSafePath(const QString& path);

// Whether both paths name the same file (by link target and by inode).
bool sameFile(const QString& a, const QString& b);

// Copies source to target. The same file: nothing is done and nothing is lost. Otherwise the
// bytes go to a temporary file beside the target, which is then renamed over it, so the target
// is replaced only by a complete copy and the source is never removed. Errors are values.
Error copyReplacing(const QString& source, const QString& target);

// Copies source to a free path for its name in the folder and makes the copy read-only (0444);
// the copy's path, or "" with the error filled.
QString readOnlyCopy(const QString& source, const QString& folder, Error* error);

}  // namespace skylark::AttachmentFiles
