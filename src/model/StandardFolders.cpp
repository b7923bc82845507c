// Standard folders: the code a folder's name suggests (per provider, Gmail through the translation
// table), the rule that keeps each code on one folder of an account, and the six images of a code.
#include "model/FolderModel.h"

#include "core/QuillString.h"
#include "model/FolderImageHelpers.h"
#include "model/GmailFolderNames.h"

namespace skylark {

namespace {

// Codes by provider key column: iCloud (1), Yahoo (2), AOL (3), any other key.
struct NameCodes {
  // Must be lower case, because it is compared exactly with a name already lowered.
  const char* name;
  // 0 means the name suggests nothing for that provider: "sent messages" gives 5 in the iCloud
  // column but 0 in the Yahoo one.
  qint64 icloud, yahoo, aol, other;
};
constexpr NameCodes kNameCodes[] = {
    {"draft", 0, 4, 0, 4},
    {"drafts", 4, 0, 4, 4},
    {"sent", 0, 5, 5, 5},
    {"sent messages", 5, 0, 0, 5},
    {"sent items", 0, 0, 0, 5},
    {"trash", 0, 7, 7, 7},
    {"deleted messages", 7, 0, 0, 7},
    {"deleted items", 0, 0, 0, 7},
    {"deleted", 0, 0, 0, 7},
    {"bulk mail", 8, 8, 8, 8},
    {"junk", 8, 0, 0, 8},
    {"spam", 0, 0, 8, 8},
    {"archive", 9, 9, 9, 9},
    {"notes", 10, 0, 0, 0},
    {"starred", 2, 2, 2, 2},
    {"important", 3, 3, 3, 3},
};

// Returns 0 both for an unlisted name and for a listed one whose column is 0, so callers need a
// single test for "no suggestion".
qint64 codeForName(const QString& lowerName, qint64 providerKey) {
  for (const NameCodes& row : kNameCodes) {
    if (lowerName != QLatin1String(row.name)) continue;
    switch (providerKey) {
      case 1: return row.icloud;
      case 2: return row.yahoo;
      case 3: return row.aol;
      default: return row.other;
    }
  }
  return 0;
}

// One slot of the image table: a name, how it is tinted, or "kept" (the slot is left alone).
enum class Tint { None, Icon, White };
// A slot without a name makes CheckIcon skip its setter, so the folder keeps the picture it had
// there.
struct Slot {
  const char* name = nullptr;  // null: kept
  Tint tint = Tint::None;
};
// The rows below are filled by position, so changing the order of these members would silently
// move pictures to other slots.
struct IconRow {
  Slot imagex, accountSelected, accountNotSelected, alternateImageb, alternateImagebs, imagebs;
};

constexpr Slot I(const char* n) { return {n, Tint::Icon}; }
constexpr Slot W(const char* n) { return {n, Tint::White}; }
constexpr Slot P(const char* n) { return {n, Tint::None}; }
constexpr Slot K{};

// Each row is a static built once, so the returned pointer stays valid. Null means the code has no
// pictures of its own.
const IconRow* iconRow(qint64 code) {
  static const IconRow kInbox{I("inbox"), P("s_inbox"), W("su_inbox"), P("b_inbox"), P("b_inboxsalt"), I("b_inboxs")};
  static const IconRow kStarred{I("starred"), P("s_starred"), W("su_starred"), P("b_starred"), P("b_starredsalt"), I("b_starreds")};
  static const IconRow kImportant{I("importanticon"), P("s_importanticon"), W("su_importanticon"),
                                  P("b_importanticon"), P("b_importanticonsalt"), I("b_importanticons")};
  static const IconRow kDrafts{I("drafts"), P("s_drafts"), W("su_drafts"), P("b_drafts"), W("b_draftssalt"), I("b_draftss")};
  static const IconRow kSent{I("sent"), P("s_sent"), W("su_sent"), P("b_sent"), W("b_sentsalt"), I("b_sents")};
  static const IconRow kAllMail{P("sent"), P("s_all"), K, P("b_all"), P("b_allsalt"), I("b_alls")};
  static const IconRow kTrash{I("trashm"), P("s_trash"), W("su_trash"), P("b_trash"), P("b_trashsalt"), I("b_trashs")};
  // The bar image's name carries a trailing blank, as the resource set names it.
  static const IconRow kSpam{P("b_spamsalt"), P("b_spamsalt"), K, P("b_spam "), P("b_spamsalt"), I("b_spam")};
  static const IconRow kNotes{P("importanticon"), P("s_importanticon"), K, P("b_importanticon"), P("b_importanticonsalt"),
                              I("b_importanticons")};
  static const IconRow kTodo{P("m_todo_memo"), P("m_todo_memo"), K, P("m_todo_memo"), P("m_todo_memo_pressed"), I("m_todo_memo")};
  static const IconRow kMemo{P("m_memo_memo"), P("m_memo_memo"), K, P("m_memo_memo"), P("m_memo_memo_pressed"), I("m_memo_memo")};
  static const IconRow kDone{P("m_done_memo"), P("m_done_memo"), K, P("m_done_memo"), P("m_done_memo_pressed"), I("m_done_memo")};
  static const IconRow kLocalDrafts{I("drafts"), P("s_drafts"), K, P("b_drafts"), P("b_localdrafts_selected"), I("b_localdrafts")};
  static const IconRow kSending{P("sent"), P("s_all"), K, P("b_all"), P("b_sending_selected"), I("b_sending")};
  static const IconRow kToRead{P("sent"), P("s_all"), K, P("b_all"), P("b_unread_selected"), I("b_unread")};
  static const IconRow kToday{P("sent"), P("s_all"), K, P("b_all"), P("b_calendar_selected"), I("b_calendar")};
  static const IconRow kSearch{I("sent"), P("b_search_selected"), W("su_search_selected"), P("b_search"),
                               W("b_search_selecteds"), I("b_searchs")};
  static const IconRow kVirtualAll{P("sent"), P("s_all"), K, P("b_all"), P("b_allsalt"), I("b_alls")};
  static const IconRow kLocalSent{P("xb_sending"), P("xb_sending"), K, P("xb_sending"), P("xb_sending_selected"), I("xb_sending")};
  switch (code) {
    case kFolderInbox: return &kInbox;
    case kFolderStarred: return &kStarred;
    case kFolderImportant: return &kImportant;
    case kFolderDrafts: return &kDrafts;
    case kFolderSentMail: return &kSent;
    case kFolderAllMail: return &kAllMail;
    case kFolderTrash: return &kTrash;
    case kFolderSpam: return &kSpam;
    case kFolderNotes: return &kNotes;
    case kFolderTodo: return &kTodo;
    case kFolderMemo: return &kMemo;
    // Done and mute folders share one row.
    case kFolderDone:
    case kFolderMute: return &kDone;
    case kFolderLocalDrafts: return &kLocalDrafts;
    case kFolderSending: return &kSending;
    case kFolderToRead: return &kToRead;
    case kFolderToday: return &kToday;
    case kFolderSearch: return &kSearch;
    case kFolderVirtualAllMail: return &kVirtualAll;
    case kFolderLocalSent: return &kLocalSent;
    default: return nullptr;
  }
}

}  // namespace

// The first folder to get a code keeps it: when the account already has a folder for the code,
// nothing changes. The row is stored only when the code really changes. Without an account that
// check is skipped and the code is set.
void FolderModel::AssignSTFID(qint64 code) {
  if (code == 0 || code == standardFolderid()) return;
  const auto account = acc();
  if (account && account->GetStandardFolder(code)) return;
  setStandardFolderid(code);
  storeRow();
}

// Matches from the most specific name to the least: the application's own folders, then the inbox,
// then the provider's names. A true result does not mean that a code was assigned; it is also
// returned when nothing matched.
bool FolderModel::CheckStandardFolder() {
  const auto account = acc();
  if (!account || !account->autoMapping()) return true;
  // A folder with a code above 50 is not matched by name again. This is the one path that returns
  // false.
  if (standardFolderid() > 50) return false;

  const QString n = name();
  const QString prefix = account->imapRootVar();
  const QString delimiter = account->pathDelimiter();
  // Own folders are compared with case and with the account's root prefix. With prefix "INBOX."
  // and delimiter ".", the memo folder is "INBOX.[Skylark].Memo".
  const QString own = prefix + QStringLiteral("[Skylark]");
  auto assign = [this](qint64 code) {
    AssignSTFID(code);
    return true;
  };
  if (!n.isEmpty()) {
    if (n == own) return assign(kFolderSkylark);
    if (n == own + delimiter + QStringLiteral("To Do")) return assign(kFolderTodo);
    if (n == own + delimiter + QStringLiteral("Memo")) return assign(kFolderMemo);
    if (n == own + delimiter + QStringLiteral("Done")) return assign(kFolderDone);
  }
  const QString lower = n.toLower();
  // The inbox is matched in any case and for every provider, before the basic code is reset below.
  if (lower == QLatin1String("inbox")) return assign(kFolderInbox);

  const qint64 key = account->keyProvider();
  // Key 0 takes the Gmail path, where names go through the translation table and not through
  // kNameCodes.
  if (key == 0) {
    setBasicFolderid(0);
    const QStringList parts = quill::Split(n, QStringLiteral("/"));
    // Only direct children of the Gmail root qualify: "[Gmail]/Sent Mail" has two parts, while a
    // plain label has one and a deeper folder three or more.
    if (parts.size() != 2) return true;
    const QString first = parts.first().toLower();
    if (first != QLatin1String("[gmail]") && first != QLatin1String("[google mail]")) return true;
    // A folder that already has a standard code keeps it, and its basic code stays at the 0 set
    // above.
    if (standardFolderid() != 0) return true;
    if (const GmailFolderNames::Entry* entry = GmailFolderNames::entryForName(parts.at(1)); entry && entry->code > 0) {
      setBasicFolderid(entry->code);
      AssignSTFID(entry->code);
    }
    return true;
  }

  // Cleared first, so a folder whose name no longer suggests anything does not keep an old basic
  // code.
  setBasicFolderid(0);
  QString compared = lower;
  if (key != 1 && key != 2 && key != 3) {
    const QStringList parts = quill::Split(lower, QStringLiteral("."));
    // Other servers may nest folders under one parent: "inbox.sent" is compared as "sent" and
    // gives 5. With more than two parts the whole name is compared.
    if (parts.size() == 2) compared = parts.at(1);
  }
  if (const qint64 code = codeForName(compared, key); code != 0) setBasicFolderid(code);
  // When no name matched this passes 0, which AssignSTFID ignores, so an earlier standard code
  // survives.
  AssignSTFID(basicFolderid());
  return true;
}

void FolderModel::CheckIcon() {
  const IconRow* row = iconRow(standardFolderid());
  if (!row) {
    // Only this picture is cleared; the other five stay as they were.
    setImagex(QImage());
    return;
  }
  auto services = FolderServices::shared();
  auto image = [&](const Slot& slot) {
    // Callers check the name first, so a kept slot never gets here with its null name.
    QImage picture = services->imageNamed(QString::fromLatin1(slot.name));
    if (slot.tint == Tint::Icon) picture = folderimages::tinted(picture, services->iconColor());
    if (slot.tint == Tint::White) picture = folderimages::tinted(picture, services->whiteColor());
    return picture;
  };
  // The first two pictures are sized to 24; the other four are set at the size they come in.
  if (row->imagex.name) setImagex(folderimages::sized(image(row->imagex), 24));
  if (row->accountSelected.name) setAccountSelected(folderimages::sized(image(row->accountSelected), 24));
  if (row->accountNotSelected.name) setAccountNotSelected(image(row->accountNotSelected));
  if (row->alternateImageb.name) setAlternateImageb(image(row->alternateImageb));
  if (row->alternateImagebs.name) setAlternateImagebs(image(row->alternateImagebs));
  if (row->imagebs.name) setImagebs(image(row->imagebs));
}

}  // namespace skylark
