// A folder's display name (cleaned of prefixes and path parts, localized for well-known folders),
// the name-and-count texts and the folder's menu entry.
#include "model/FolderModel.h"

#include "core/ImageCache.h"
#include "core/Localized.h"
#include "core/QuillString.h"

namespace skylark {

namespace {

// The first of the texts that equals `text`, localized; empty when none does.
QString localizedIfOneOf(const QString& text, std::initializer_list<const char*> words) {
  // The comparison is exact, including case, and an empty result means no match, so callers keep
  // the text they had.
  for (const char* w : words) {
    if (text == QLatin1String(w)) return L(w);
  }
  return {};
}

// Menu image cache keys of the standard codes.
qint64 menuImageKey(qint64 code) {
  // Codes without a case here, such as kFolderNotes and kFolderMute, give 0, which FolderMenuItem
  // takes as no cached image.
  switch (code) {
    case kFolderInbox: return 2;
    case kFolderStarred: return 3;
    case kFolderImportant: return 4;
    case kFolderDrafts: return 5;
    case kFolderSentMail: return 6;
    case kFolderAllMail: return 13;
    case kFolderTrash: return 8;
    case kFolderSpam: return 7;
    case kFolderArchive: return 12;
    case kFolderTodo: return 9;
    case kFolderMemo: return 10;
    case kFolderDone: return 11;
    default: return 0;
  }
}

}  // namespace

// An empty cached name counts as not yet calculated, so a folder whose cleaned name really is
// empty is worked out again on each call. The indent is set only by the calculation, not when the
// cached name is returned.
QString FolderModel::cleanedName() {
  const QString cached = _lessCleaned();
  return cached.isEmpty() ? calculateCleanedName() : cached;
}

// The prefix tests run from the most specific to the general path split, and the first match
// returns. Every way out goes through finish, which stores the result for cleanedName(). Some
// branches also set the indent, so calling this changes more than the name.
QString FolderModel::calculateCleanedName() {
  const QString n = name();
  const QString lower = n.toLower();
  const auto account = acc();
  const QString prefix = account ? account->imapRootVar() : QString();
  const QString delimiter = account ? account->pathDelimiter() : QStringLiteral("/");
  auto finish = [this](const QString& result) {
    set_lessCleaned(result);
    return result;
  };

  static const QString kVirtual = QStringLiteral("[Skylarkxxx]/");
  static const QString kLocalTag = QStringLiteral("[SkylarkxxxLocalxxx]/");
  // The prefix must match in its exact case. "[Skylarkxxx]/Today" becomes the localized "Today",
  // while a rest that is not in the list is shown as stored.
  if (n.startsWith(kVirtual)) {
    QString rest = n.mid(kVirtual.size());
    if (rest == QLatin1String("Local Drafts")) rest = L("Local Drafts");
    if (QString l = localizedIfOneOf(rest, {"Local Sent", "All Mail", "Today", "To Read", "Search", "Sending"}); !l.isEmpty())
      rest = l;
    return finish(rest);
  }
  if (n.startsWith(kLocalTag)) {
    QString rest = n.mid(kLocalTag.size());
    if (rest == QLatin1String("Muted")) rest = L("Muted");
    return finish(rest);
  }
  // The account's prefix and delimiter are part of the match: with prefix "INBOX." and delimiter
  // ".", "INBOX.[Skylark].Memo" gives "Memo" at indent 1. Left to the general split, the name
  // would miss its localization, as "Memo" is not among the well-known names below.
  if (const QString own = prefix + QStringLiteral("[Skylark]") + delimiter; n.startsWith(own)) {
    QString rest = n.mid(own.size());
    if (QString l = localizedIfOneOf(rest, {"To Do", "Memo", "Done"}); !l.isEmpty()) rest = l;
    setIndent(1);
    return finish(rest);
  }
  // The lower-cased name only decides the match; the rest is cut from the original, so its case
  // survives. It is not split further: "[Gmail]/Work/Bills" shows as "Work/Bills", and the indent
  // is left alone.
  for (const QString& gmail : {QStringLiteral("[gmail]/"), QStringLiteral("[google mail]/")}) {
    if (lower.startsWith(gmail)) {
      QString rest = n.mid(gmail.size());
      if (rest.toLower() == QLatin1String("inbox")) rest = QStringLiteral("Inbox");
      return finish(rest);
    }
  }

  QString w = n;
  if (lower == QLatin1String("inbox")) {
    w = L("Inbox");
  } else if (account && account->keyProvider() == 10 && !prefix.isEmpty() && lower.startsWith(prefix.toLower())) {
    // The prefix is matched without regard to case and removed before the split, so it does not
    // count as a level: with prefix "INBOX.", "INBOX.Work" becomes "Work" with no indent. The
    // inbox itself was handled first.
    w = n.mid(prefix.size());
  }
  static const std::pair<const char*, const char*> kWellKnown[] = {
      {"All Inbox", "All Inboxes"}, {"Starred", "Starred"},     {"Drafts", "Drafts"},
      {"Trash", "Trash"},           {"Deleted Messages", "Trash"}, {"Sent Mail", "Sent Mail"},
      {"Sent Messages", "Sent Mail"}, {"Important", "Important"}, {"Spam", "Spam"},
      {"Archive", "Archive"},
  };
  // The whole stored name is compared, not the shortened one, so "Trash" is localized here but
  // "Work/Trash" passes through and shows its last part as stored.
  for (const auto& [stored, shown] : kWellKnown) {
    if (n == QLatin1String(stored)) {
      w = L(shown);
      break;
    }
  }
  // Exchange names carry no path, so the depth comes from the number of ancestors and is right
  // only once the parents can be found. The display name replaces whatever the steps above chose.
  if (account && account->isExchange()) {
    setIndent(Fathers().size());
    w = displayName();
  } else {
    // "Work/Bills/2024" splits into three parts, giving indent 2 and the name "2024". A name with
    // a single part leaves the indent as it was.
    const QStringList parts = quill::Split(w, delimiter);
    if (parts.size() > 1) {
      setIndent(std::max<qint64>(0, parts.size() - 1));
      w = parts.last();
    }
  }
  return finish(w);
}

// The countName() text wins when the preference is on and the text is not empty; otherwise the
// unread text is used, if there is one. "Inbox" with the text "5" gives "Inbox (5)".
QString FolderModel::nameUnreadCountPretty() {
  const QString name = cleanedName();
  const QString counted = countName();
  const QString unread = unreadName();
  QString out = name;
  if (FolderServices::shared()->PrefUseCountAll() && !counted.isEmpty()) {
    out += QStringLiteral(" (%1)").arg(counted);
  } else if (!unread.isEmpty()) {
    out += QStringLiteral(" (%1)").arg(unread);
  }
  return quill::Trim(out);
}

// Unlike nameUnreadCountPretty, this does not fall back to the unread text and adds no
// parentheses: "Inbox 12", or the bare name.
QString FolderModel::nameUnreadCount() {
  QString out = cleanedName();
  if (const QString counted = countName(); FolderServices::shared()->PrefUseCountAll() && !counted.isEmpty())
    out += QStringLiteral(" %1").arg(counted);
  return quill::Trim(out);
}

FolderModel::AttributedName FolderModel::nameUnreadCountAttributed(const QColor& color) {
  AttributedName out;
  out.text = cleanedName();
  if (const QString counted = countName(); FolderServices::shared()->PrefUseCountAll() && !counted.isEmpty()) {
    // Taken before the count is appended, so it points at the separating space: for "Inbox 12" it
    // is 5. The text is not trimmed afterwards, as that could shift the range. Without a count,
    // countStart and countColor keep their defaults.
    out.countStart = out.text.size();
    out.text += QStringLiteral(" %1").arg(counted);
    out.countColor = color;
  }
  return out;
}

FolderModel::MenuItem FolderModel::FolderMenuItem() {
  MenuItem item;
  // This comes before indent() is read below, because calculating the name may set the indent.
  item.title = cleanedName();
  item.attributedTitle = item.title;
  if (const QString unread = unreadName(); !unread.isEmpty()) item.attributedTitle += QStringLiteral(" (%1)").arg(unread);
  // A weak reference, so an open menu does not keep the folder alive; whoever reads it must lock
  // it and handle a folder that is gone.
  item.representedObject = weak_from_this();
  if (!isCustomFolder()) item.indentationLevel = indent();
  item.image = menuLabelImage();
  // A cached image for a standard code replaces the label image set just before; other folders
  // keep the label image.
  if (const qint64 key = menuImageKey(standardFolderid()); key != 0) item.image = ImageCache::ImageForKey(key);
  return item;
}

// ---- Code names ----

QString FolderModel::StandardFolderName(qint64 code) {
  // These are fixed identifiers that do not change with the language; an unknown code gives an
  // empty string.
  switch (code) {
    case kFolderNone: return QStringLiteral("STANDARDFOLDER");
    case kFolderInbox: return QStringLiteral("INBOX");
    case kFolderStarred: return QStringLiteral("STARRED");
    case kFolderImportant: return QStringLiteral("IMPORTANT");
    case kFolderDrafts: return QStringLiteral("DRAFTS");
    case kFolderSentMail: return QStringLiteral("SENTMAIL");
    case kFolderAllMail: return QStringLiteral("ALLMAIL");
    case kFolderTrash: return QStringLiteral("TRASH");
    case kFolderSpam: return QStringLiteral("SPAM");
    case kFolderArchive: return QStringLiteral("ARCHIVE");
    case kFolderNotes: return QStringLiteral("NOTES");
    case kFolderTodo: return QStringLiteral("TODO");
    case kFolderMemo: return QStringLiteral("MEMO");
    case kFolderDone: return QStringLiteral("DONE");
    case kFolderMute: return QStringLiteral("MUTE");
    default: return QString("");
  }
}

QString FolderModel::StandardFolderNameLocalized(qint64 code) {
  // The table is built once but holds only the text keys. L() runs on each call, so no translated
  // text is kept here. Note that kFolderSentMail reads "Sent" here, while cleanedName() uses "Sent
  // Mail".
  static const QMap<qint64, const char*> kKeys = {
      {kFolderNone, "Standard Folder"}, {kFolderInbox, "Inbox"},   {kFolderStarred, "Starred"},
      {kFolderImportant, "Important"},  {kFolderDrafts, "Drafts"}, {kFolderSentMail, "Sent"},
      {kFolderAllMail, "All Mail"},     {kFolderTrash, "Trash"},   {kFolderSpam, "Spam"},
      {kFolderArchive, "Archive"},      {kFolderNotes, "Notes"},   {kFolderTodo, "To Do"},
      {kFolderMemo, "Memo"},            {kFolderDone, "Done"},     {kFolderMute, "Mute"},
  };
  const auto it = kKeys.constFind(code);
  return it == kKeys.cend() ? QString("") : L(*it);
}

}  // namespace skylark
