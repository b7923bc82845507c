// The naming plan of a message's parts.
#include "model/PartPlan.h"

#include <QDir>
#include <QHash>

#include "model/AttachmentModel.h"
#include "platform/foundation/SafePath.h"

namespace skylark {

namespace {

// "report.pdf" -> ("report", ".pdf"); a leading dot is no extension.
std::pair<QString, QString> splitExtension(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot <= 0) return {name, QString()};
  return {name.left(dot), name.mid(dot)};
}

// Hands out the file names of one plan, none of them twice: claim records what take returns and
// isTaken tests against it. The occupied set is held by reference and must outlive the object.
class Namer {
 public:
  explicit Namer(const QSet<QString>& occupied) : occupied_(occupied) {}

  // The cleaned name is used as it is when free, else with a number before its extension. Three
  // parts named "a.pdf" in an empty folder become "a.pdf", "a_1.pdf" and "a_2.pdf": the second
  // leaves 2 in the counter, so the third does not try 1 again.
  QString take(const QString& wanted, bool avoidOccupied) {
    const QString safe = SafePathComponent(wanted);
    if (!isTaken(safe, avoidOccupied)) return claim(safe);
    // A missing counter is created as 0, which the next line turns into 1. The reference stays
    // valid through the loop because claim does not touch counters_.
    qint64& next = counters_[safe];
    if (next == 0) next = 1;
    for (;; ++next) {
      // The name is shortened first so that the cut to 255 bytes never takes the suffix.
      const QString suffix = QLatin1Char('_') + QString::number(next);
      const auto [stem, ext] = splitExtension(SafePathComponent(safe, 255 - int(suffix.size())));
      const QString candidate = stem + suffix + ext;
      if (!isTaken(candidate, avoidOccupied)) {
        ++next;
        return claim(candidate);
      }
    }
  }

 private:
  // Most messages have a handful of parts: a short list is searched, a long one hashed.
  static constexpr qsizetype kListed = 16;

  bool isTaken(const QString& name, bool avoidOccupied) const {
    // An empty hashed_ means that listed_ still holds every claimed name; once the set is in use,
    // the list no longer grows and is not asked.
    const bool planned = hashed_.isEmpty() ? listed_.contains(name) : hashed_.contains(name);
    return planned || (avoidOccupied && occupied_.contains(name));
  }
  QString claim(const QString& name) {
    if (hashed_.isEmpty() && listed_.size() < kListed) {
      listed_.append(name);
    } else {
      // The 17th name first moves the 16 listed ones into the set; without that they would look
      // free again.
      if (hashed_.isEmpty()) hashed_ = QSet<QString>(listed_.begin(), listed_.end());
      hashed_.insert(name);
    }
    return name;
  }
  const QSet<QString>& occupied_;
  QStringList listed_;
  QSet<QString> hashed_;
  QHash<QString, qint64> counters_;
};

}  // namespace

QString PartDisplayName(const PartSource& part) {
  if (!part.filename.isEmpty()) return part.filename;
  if (!part.contentId.isEmpty()) return part.contentId;
  if (part.mimeType.compare(QLatin1String("text/calendar"), Qt::CaseInsensitive) == 0) return QStringLiteral("calendar.vcs");
  return QStringLiteral("Unknown Name");
}

// Parts are named in list order, so the first of several equal names keeps the plain form. Exactly
// one entry is added per source, and PlacePartsInFolder relies on it when it pairs plan[i] with
// parts[i].
QList<PartPlanEntry> PlanParts(const QList<PartSource>& parts, const QSet<QString>& occupied) {
  QList<PartPlanEntry> out;
  out.reserve(parts.size());
  Namer namer(occupied);
  for (qsizetype i = 0; i < parts.size(); ++i) {
    const PartSource& p = parts[i];
    if (p.isInline && !p.contentId.isEmpty()) {
      out.append({p.filename, namer.take(p.contentId, false), true});
    } else {
      const QString name = PartDisplayName(p);
      out.append({name, namer.take(name, true), false});
    }
  }
  return out;
}

QString MessageRowFolder(const QString& attachDir, qint64 rowid) {
  if (attachDir.isEmpty() || rowid <= 0) return {};
  return SafeChildPath(attachDir, QString::number(rowid));
}

void PlacePartsInFolder(const QList<AttachmentPtr>& parts, const QString& folder, bool reuseFiles) {
  QList<PartSource> sources;
  sources.reserve(parts.size());
  for (const AttachmentPtr& a : parts) {
    if (!a) {
      // A null record still adds an empty source, which keeps the indexes of the plan in step with
      // those of parts.
      sources.append(PartSource{});
      continue;
    }
    const QString contentId = a->contentId().value_or(QString());
    // Records keep the shown name; an internal record's file is named by its Content-ID.
    sources.append({a->fileName(), contentId, a->contentype(), a->IsInternal() && !contentId.isEmpty()});
  }
  QSet<QString> occupied;
  if (!folder.isEmpty() && !reuseFiles) {
    // Hidden and special entries are listed too, since a name left out here would be taken for a
    // free one.
    const QStringList present = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    occupied = QSet<QString>(present.begin(), present.end());
  }
  const QList<PartPlanEntry> plan = PlanParts(sources, occupied);
  for (qsizetype i = 0; i < parts.size(); ++i) {
    if (!parts[i]) continue;
    if (folder.isEmpty()) {
      parts[i]->setPath(QString());
      continue;
    }
    const QString path = SafeChildPath(folder, plan[i].file);
    parts[i]->setPath(path.isEmpty() ? std::optional<QString>(QString()) : std::optional<QString>(path));
  }
}

}  // namespace skylark
