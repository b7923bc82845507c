// The code tables of conditions and actions.
#include "rules/model/RuleCodes.h"

#include <QCoreApplication>

namespace skylark::rulecodes {

namespace {

// Clauses, options and actions are numbered separately: 50 is "Attachment name" here, "is newer
// than days" among the options and "Run Script" among the actions. A code must be looked up in its
// own table.
constexpr Clause kClauses[] = {
    {1, "From", kCondText},
    {2, "To", kCondText},
    {3, "Cc", kCondText},
    {4, "Message Subject", kCondText},
    {5, "Any Recipients", kCondText},
    {11, "Date", kCondDays},
    {30, "Sender is in my contacts", kCondNone},
    {31, "Sender is not in my contacts", kCondNone},
    {32, "Sender is member of a group", kCondGroup},
    {33, "Sender is not a member of a group", kCondGroup},
    {40, "Message Content", kCondText},
    {50, "Attachment name", kCondText},
    {51, "Attachment type", kCondAttachmentType},
    {100, "Every message", kCondNone},
    {200, "Account", kCondAccount},
    {300, "Account", kCondAccountFolder},
};

constexpr Option kOptions[] = {
    {1, "contains"},       {2, "does not contain"}, {3, "begins with"}, {4, "ends with"},    {5, "is equal to"},
    {20, "Application"},   {21, "Archive"},         {22, "Document"},   {23, "Executable"},  {24, "Image"},
    {25, "Movie"},         {26, "Music"},           {27, "Pdf"},        {28, "Presentation"}, {29, "Text"},
    {50, "is newer than days"}, {51, "is older than days"},
};

// The titles are look-up keys, so the trailing blanks in "Copy Message " and "Label Message "
// count: changing one would miss its translation.
constexpr Action kActions[] = {
    {1, "Move Message", kActFolder},
    {2, "Copy Message ", kActFolder},
    {3, "Move To Trash", kActNone},
    {4, "Archive Message", kActNone},
    {5, "Remove Label", kActFolder},
    {6, "Label Message ", kActFolder},
    {10, "Reply Message", kActReply},
    {11, "Forward Message", kActForward},
    {12, "Redirect Message", kActRedirect},
    {20, "Mark as Read", kActNone},
    {21, "Mark as Flagged", kActFlag},
    {22, "Mark as Starred", kActNone},
    {30, "Play Sound", kActSound},
    {31, "Bounce Icon Dock", kActNone},
    {32, "Send Notification", kActNone},
    {50, "Run Script", kActScript},
    {100, "Stop evaluating rules", kActNone},
    {200, "Export", kActExport},
    {300, "Send to", kActService},
    {400, "Plugins", kActPlugin},
};

// Holds codes, not titles. kSeparator (-1) matches no row and clauseTitle would turn it into
// "From", so test for it before looking up a title. The two Account clauses, 200 and 300, are left
// out.
constexpr qint64 kCommonClauses[] = {1, 2, 3, 5, kSeparator, 4, 40, kSeparator, 11, kSeparator, 30, 31, 32, 33,
                                     kSeparator, 50, 51, kSeparator, 100};
// Codes 10, 11, 12 and 100 are in kActions but not offered here; a rule that holds one still gets
// its title and kind.
constexpr qint64 kActionMenu[] = {2, 6, 1, 3, 5, 4, kSeparator, 20, 21, 22, kSeparator, 30, 31, 32, kSeparator,
                                  300, 400, kSeparator, 50, 200};
// Not alphabetical: the menu has always begun with Bottle.
constexpr const char* kSounds[] = {"Bottle", "Basso", "Blow", "Frog", "Funk", "Glass", "Hero",
                                   "Morse", "Ping", "Pop", "Purr", "Sosumi", "Submarine", "Tink"};

// A linear search where the first row with the code wins, so codes should stay unique within a
// table. The pointer leads into a constant table and stays valid for the whole run; null means an
// unknown code.
template <class T>
const T* find(std::span<const T> table, qint64 code) {
  for (const T& row : table)
    if (row.code == code) return &row;
  return nullptr;
}

}  // namespace

std::span<const Clause> clauses() { return kClauses; }
std::span<const Option> options() { return kOptions; }
std::span<const Action> actions() { return kActions; }
std::span<const qint64> commonClauseMenu() { return kCommonClauses; }
std::span<const qint64> actionTypeMenu() { return kActionMenu; }
std::span<const char* const> systemSoundNames() { return kSounds; }

// Looked up at each call and not cached, so a translator installed later takes effect the next
// time a title is asked for.
QString localized(const char* english) { return QCoreApplication::translate("Rules", english); }

QString clauseTitle(qint64 code) {
  const Clause* c = find(clauses(), code);
  return localized(c ? c->title : "From");
}
// Code 32 gives kCondGroup. An unknown code gives kCondNone, although clauseTitle shows it as
// "From", whose own kind is kCondText; the title therefore does not tell the kind.
int clauseKind(qint64 code) {
  const Clause* c = find(clauses(), code);
  return c ? c->kind : kCondNone;
}
QString optionTitle(qint64 code) {
  const Option* o = find(options(), code);
  return o ? localized(o->title) : QString();
}
QString actionTitle(qint64 code) {
  const Action* a = find(actions(), code);
  // The fallback has no trailing blank, so it is a different translation key from the title of
  // code 6.
  return localized(a ? a->title : "Label Message");
}
int actionKind(qint64 code) {
  const Action* a = find(actions(), code);
  return a ? a->kind : kActNone;
}

}  // namespace skylark::rulecodes
