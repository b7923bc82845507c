// Where a message's parts lie in its folder: a pure plan from the parts' names to file names, with
// one counter per base name (no disk probing per name), and the placing of part records by it.
// Names and Content-IDs come from mail: they become file names only through SafePathComponent.
#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include "model/ModelServices.h"

namespace skylark {

struct PartSource {
  QString filename, contentId, mimeType;
  bool isInline = false;
};

struct PartPlanEntry {
  QString name;   // the part's shown name (AttachmentModel::fileName)
  QString file;   // its file name inside the message folder, one safe component
  bool internal;  // an inline part with a Content-ID
};

// The shown name of a part that is not an inline part with a Content-ID: its file name, else its
// Content-ID, else "calendar.vcs" for text/calendar, else "Unknown Name".
QString PartDisplayName(const PartSource& part);

// `occupied` holds file names already in the folder; named parts avoid them ("a.pdf" taken gives
// "a_1.pdf", the counter always added to the base name being placed). Inline parts are named by
// their Content-ID and reuse their earlier file, so only names of this plan count for them.
QList<PartPlanEntry> PlanParts(const QList<PartSource>& parts, const QSet<QString>& occupied = {});

// A stored message's folder: the attachments folder plus its row id; empty without either.
QString MessageRowFolder(const QString& attachDir, qint64 rowid);

// Gives each record its path in `folder` by the plan of its own fields (file name, Content-ID,
// type, internal flag). With `reuseFiles` earlier files of the folder are not avoided (a re-parse
// of the same message finds its files again). An empty folder leaves every path empty.
void PlacePartsInFolder(const QList<AttachmentPtr>& parts, const QString& folder, bool reuseFiles = false);

}  // namespace skylark
