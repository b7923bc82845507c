/*
 * Turns the text of an address field into entries, writes entries back as text, and edits the list
 * that holds them. Parsing goes from lines to pieces to entries: a group line is handled whole,
 * another line is cut at its separators, and each piece that is not blank becomes an address or an
 * invalid entry keeping its text. The written forms are meant to be read again by the parser, so
 * quoting and separators on both sides must change together. Invalid entries stay in the list but
 * are left out when the final addresses are gathered.
 */
#include "platform/mail/RecipientList.h"

#include <QSet>
#include <QUuid>

#include <algorithm>

namespace skylark {

namespace {

bool isControl(QChar c) { return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format; }

// A tab counts as a control character, so it is turned into a space first; otherwise "Jane\tDoe"
// would become "JaneDoe". The final simplified() trims the ends and reduces runs of white space to
// one space.
QString withoutControls(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    if (c == u'\t') out += u' ';
    else if (!isControl(c)) out += c;
  }
  return out.simplified();
}

// Splits one line at the separators that stand outside quoted strings, angle brackets and
// comments: a name like "Doe, Jane" stays whole.
QStringList splitEntries(const QString& line) {
  QStringList out;
  QString current;
  bool quoted = false;
  int angle = 0, comment = 0;
  for (qsizetype i = 0; i < line.size(); ++i) {
    const QChar c = line[i];
    // An escaped character is copied together with its backslash, so the \" in "a\"b, c" does not
    // end the quoted string and expose the comma. A backslash at the very end is copied as an
    // ordinary character.
    if (c == u'\\' && (quoted || comment) && i + 1 < line.size()) {
      current += c;
      current += line[++i];
      continue;
    }
    if (quoted) {
      if (c == u'"') quoted = false;
    } else if (c == u'"' && !comment) {
      quoted = true;
    } else if (c == u'(') {
      // Comments nest, so depth is counted; a separator splits again only when it is back to zero.
      ++comment;
    } else if (c == u')' && comment) {
      --comment;
    } else if (!comment && c == u'<') {
      ++angle;
    } else if (!comment && c == u'>' && angle) {
      --angle;
    } else if (!comment && !angle && (c == u',' || c == u';' || c == u'\t')) {
      out << current;
      current.clear();
      continue;
    }
    current += c;
  }
  // The last piece has no separator after it. Empty pieces are returned too, and parse skips them.
  out << current;
  return out;
}

// A ':' outside quotes and brackets: a group or a header line ("Bcc: v@y"), which a field never
// takes as recipients without the user seeing it.
bool hasLabel(const QString& entry) {
  // Colons inside angle brackets are allowed because an address literal may hold them, as in
  // <a@[IPv6:::1]>.
  bool quoted = false;
  int angle = 0;
  for (qsizetype i = 0; i < entry.size(); ++i) {
    const QChar c = entry[i];
    if (c == u'\\' && quoted) ++i;
    else if (c == u'"') quoted = !quoted;
    else if (!quoted && c == u'<') ++angle;
    else if (!quoted && c == u'>' && angle) --angle;
    else if (!quoted && !angle && c == u':') return true;
  }
  return false;
}

RecipientEntry invalidEntry(const QString& text) {
  RecipientEntry e;
  e.text = withoutControls(text);
  e.invalid = true;
  return e;
}

// These characters have a meaning in address syntax. Left bare, the comma in "Doe, Jane" would
// split the name into two entries when the text is parsed again.
bool needsQuotes(const QString& name) {
  for (QChar c : name)
    if (QStringLiteral("()<>[]:;@\\,.\"").contains(c)) return true;
  return false;
}

}  // namespace

QString RecipientEntry::editText() const {
  if (invalid) return text;
  if (isGroup()) {
    // Editing a group gives back its group text, which parses into the same group.
    QStringList parts{name};
    for (const MCOAddress& m : members) parts << RecipientEntry::ofAddress(m.displayName(), m.mailbox()).editText();
    return QStringLiteral(";;%1;;").arg(parts.join(u';'));
  }
  if (name.isEmpty()) return mail;
  QString n = name;
  // Backslashes are doubled before quotes are escaped; the other way round, the backslashes added
  // for the quotes would be doubled as well.
  if (needsQuotes(n)) n = u'"' + QString(n).replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\"")) + u'"';
  // Both values go in with one arg() call, so a "%2" inside the name is not taken for a place
  // marker.
  return QStringLiteral("%1 <%2>").arg(n, mail);
}

bool RecipientList::isAddrSpec(const QString& mail) {
  const qsizetype at = mail.lastIndexOf(u'@');
  // Rejects a missing "@", an empty local part and an empty domain.
  if (at <= 0 || at == mail.size() - 1) return false;
  for (QChar c : mail)
    if (c.isSpace() || isControl(c) || c == u'<' || c == u'>' || c == u',' || c == u';' || c == u'"') return false;
  const QString local = mail.left(at), domain = mail.mid(at + 1);
  if (local.startsWith(u'.') || local.endsWith(u'.') || local.contains(QStringLiteral(".."))) return false;
  // An address literal needs something between its brackets, so "a@[]" fails.
  if (domain.startsWith(u'[')) return domain.endsWith(u']') && domain.size() > 2;
  if (domain.contains(u'@') || domain.contains(u'[') || domain.contains(u']')) return false;
  const QStringList labels = domain.split(u'.');
  if (labels.size() < 2) return false;
  for (const QString& label : labels)
    if (label.isEmpty() || label.startsWith(u'-') || label.endsWith(u'-')) return false;
  return true;
}

namespace {

// One entry's text (no separator left in it) as an address, or as an invalid entry.
RecipientEntry entryFor(const QString& entry) {
  if (hasLabel(entry)) return invalidEntry(entry);
  const QList<MCOAddress> parsed = MCOAddress::addressesWithRFC822String(entry.toUtf8(), QByteArrayLiteral("UTF-8"));
  // A piece must give exactly one address. If the parser finds none or several, the whole text is
  // kept as one invalid entry and nothing is picked from it.
  if (parsed.size() != 1 || !RecipientList::isAddrSpec(parsed.first().mailbox())) return invalidEntry(entry);
  RecipientEntry e;
  e.name = withoutControls(parsed.first().displayName());
  e.mail = parsed.first().mailbox().toLower();
  // A display name that only repeats the mailbox says nothing.
  if (e.name.compare(e.mail, Qt::CaseInsensitive) == 0) e.name.clear();
  return e;
}

// The length check keeps ";;;" out, where the opening and closing pairs would overlap and
// parseGroup would ask for a negative length.
bool isGroupText(const QString& line) { return line.size() >= 4 && line.startsWith(QStringLiteral(";;")) && line.endsWith(QStringLiteral(";;")); }

// ";;Team;a@x;b@y;;": the members that parse as entries of their own, then the group. A name the
// store already holds names that group, so pasting the same text twice keeps one group.
void parseGroup(const QString& line, const GroupLookup& groups, QList<RecipientEntry>& out) {
  const QStringList parts = line.mid(2, line.size() - 4).split(u';');
  const QString name = withoutControls(parts.first());
  if (name.isEmpty()) {
    out << invalidEntry(line);
    return;
  }
  RecipientEntry group;
  group.name = name;
  QSet<QString> held;
  // The look-up may be an empty function, and calling that would throw, so it is tested first. A
  // stored group without an id is treated as unknown.
  if (const std::optional<RecipientGroup> stored = groups ? groups(name) : std::nullopt; stored && !stored->idx.isEmpty()) {
    group.group = stored->idx;
    group.name = stored->name.isEmpty() ? name : stored->name;
    for (const MCOAddress& m : stored->members)
      if (!held.contains(m.mailbox().toLower())) {
        held.insert(m.mailbox().toLower());
        group.members << m;
      }
  } else {
    // The fresh id is what makes isGroup() true for this entry.
    group.group = QUuid::createUuid().toString(QUuid::WithoutBraces);
  }
  for (qsizetype i = 1; i < parts.size(); ++i) {
    // Keeps one place free, so the group itself still fits within kMaxEntries.
    if (out.size() >= RecipientList::kMaxEntries - 1) break;
    const QString part = parts[i].trimmed();
    if (part.isEmpty()) continue;
    const RecipientEntry member = entryFor(part);
    out << member;
    // An invalid member remains visible as its own entry but never joins the group. One the stored
    // group already holds is listed as an entry and not added twice.
    if (member.invalid || held.contains(member.mail)) continue;
    held.insert(member.mail);
    group.members << member.address();
  }
  out << group;
}

}  // namespace

QList<RecipientEntry> RecipientList::parse(const QString& text, const GroupLookup& groups) {
  QList<RecipientEntry> out;
  // Lines first: CR, LF and CR LF all end one.
  QString unified = text;
  // CR LF is replaced first so that the pair counts as one line end.
  unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
  for (const QString& line : unified.split(u'\n')) {
    if (out.size() >= kMaxEntries) return out;
    if (const QString trimmed = line.trimmed(); isGroupText(trimmed)) {
      parseGroup(trimmed, groups, out);
      continue;
    }
    for (const QString& raw : splitEntries(line)) {
      if (out.size() >= kMaxEntries) return out;
      const QString entry = raw.trimmed();
      if (!entry.isEmpty()) out << entryFor(entry);
    }
  }
  return out;
}

QList<RecipientEntry> RecipientList::explode(const QList<RecipientEntry>& entries, const QString& idx) {
  const auto first = std::find_if(entries.begin(), entries.end(), [&](const RecipientEntry& e) { return e.isGroup() && e.group == idx; });
  if (idx.isEmpty() || first == entries.end()) return entries;
  QList<RecipientEntry> out;
  for (const RecipientEntry& e : entries) {
    // Compares addresses, not values, so only the first token of the group is expanded even if an
    // equal one follows.
    if (&e == &*first) {
      for (const MCOAddress& m : e.members) out << RecipientEntry::ofAddress(withoutControls(m.displayName()), m.mailbox().toLower());
    } else if (!(e.isGroup() && e.group == idx)) {
      out << e;
    }
  }
  return out;
}

QString RecipientList::rfc5322Text(const QList<RecipientEntry>& entries) {
  // A group text stands on a line of its own, which is how parsing knows it again.
  QStringList lines, parts;
  for (const RecipientEntry& e : entries) {
    if (!e.isGroup()) {
      parts << e.editText();
      continue;
    }
    // Addresses gathered so far are written out before the group, which keeps the order: a, group,
    // b gives three lines.
    if (!parts.isEmpty()) lines << parts.join(QStringLiteral(", "));
    parts.clear();
    lines << e.editText();
  }
  if (!parts.isEmpty()) lines << parts.join(QStringLiteral(", "));
  return lines.join(u'\n');
}

void RecipientList::insert(int at, const QList<RecipientEntry>& entries) {
  at = std::clamp(at, 0, int(entries_.size()));
  for (int i = 0; i < entries.size(); ++i) entries_.insert(at + i, entries[i]);
}

void RecipientList::remove(QList<int> positions) {
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  // Goes from the highest position down, so a removal does not shift the positions still to come.
  // Positions outside the list are ignored.
  for (auto it = positions.rbegin(); it != positions.rend(); ++it)
    if (*it >= 0 && *it < entries_.size()) entries_.removeAt(*it);
}

void RecipientList::move(QList<int> positions, int to) {
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  QList<RecipientEntry> moving;
  int before = 0;
  for (int p : positions)
    if (p >= 0 && p < entries_.size()) {
      moving << entries_[p];
      // Each moved entry that stood before the target shifts it down by one. Moving positions 0
      // and 2 of A B C D to 3 leaves B D and inserts at 3 - 2 = 1, giving B A C D.
      if (p < to) ++before;
    }
  remove(positions);
  insert(to - before, moving);
}

int RecipientList::invalidTokens() const {
  return int(std::count_if(entries_.begin(), entries_.end(), [](const RecipientEntry& e) { return e.invalid; }));
}

QList<MCOAddress> RecipientList::addresses() const {
  QList<MCOAddress> out;
  QSet<QString> seen;
  // Compares mailboxes in lower case, so someone entered alone and again through a group is taken
  // once, with the display name met first.
  const auto take = [&](const MCOAddress& a) {
    const QString mail = a.mailbox().toLower();
    if (mail.isEmpty() || seen.contains(mail)) return;
    seen.insert(mail);
    out << a;
  };
  for (const RecipientEntry& e : entries_) {
    if (e.invalid) continue;
    if (e.isGroup()) {
      for (const MCOAddress& m : e.members) take(m);
    } else {
      take(e.address());
    }
  }
  return out;
}

QStringList RecipientList::invalidTexts() const {
  QStringList out;
  for (const RecipientEntry& e : entries_)
    if (e.invalid) out << e.text;
  return out;
}

}  // namespace skylark
