// The codes of conditions and actions as data: clause, option and action codes with their English
// titles (the keys of the string table) and option kinds, and the fixed orders of the menus.
#pragma once

#include <QString>

#include <span>

namespace skylark::rulecodes {

// How a condition's clause is compared.
enum ConditionKind : int { kCondNone = 0, kCondText = 1, kCondDays = 2, kCondAttachmentType = 3, kCondAccount = 4,
                           kCondGroup = 5, kCondAccountFolder = 6 };
// What an action's options hold.
enum ActionKind : int { kActNone = 0, kActFolder = 1, kActSound = 2, kActReply = 3, kActForward = 4, kActRedirect = 5,
                        kActFlag = 6, kActScript = 7, kActExport = 8, kActService = 9, kActPlugin = 10 };

inline constexpr qint64 kClauseFrom = 1;
inline constexpr qint64 kClauseOutgoingAccount = 200;
inline constexpr qint64 kClauseIncomingAccount = 300;
inline constexpr qint64 kActionSendNotification = 32;
inline constexpr qint64 kActionPlaySound = 30;
inline constexpr qint64 kSeparator = -1;
// The tags of the menus' command entries.
inline constexpr qint64 kTagCustomSounds = 100;
inline constexpr qint64 kTagScripts = 200;
inline constexpr qint64 kTagOtherFolder = 300;
inline constexpr qint64 kTagPlugin = 400;

struct Clause {
  qint64 code;
  const char* title;
  int kind;
};
struct Option {
  qint64 code;
  const char* title;
};
struct Action {
  qint64 code;
  const char* title;
  int kind;
};

std::span<const Clause> clauses();
std::span<const Option> options();
std::span<const Action> actions();

// Unknown clause codes read as "From" with no option; unknown options have an empty title;
// unknown actions read as "Label Message" (no trailing blank) with no option.
QString clauseTitle(qint64 code);
int clauseKind(qint64 code);
QString optionTitle(qint64 code);
QString actionTitle(qint64 code);
int actionKind(qint64 code);
// The English text looked up in the program's string table (the key itself without a translation).
QString localized(const char* english);

// The clause menu's items after the Account item, separators as kSeparator.
std::span<const qint64> commonClauseMenu();
// The action-type menu: twenty entries, separators as kSeparator.
std::span<const qint64> actionTypeMenu();
// The fourteen system sound names, in the sound menu's order.
std::span<const char* const> systemSoundNames();

}  // namespace skylark::rulecodes
