// Mapping between the system's flag bits and IMAP flags.
#include "platform/mail/ImapFlags.h"

#include <libetpan/libetpan.h>

#include <cstring>

namespace skylark {

// Translates mark codes, flag names and libetpan flag lists into the system's flag bits, and those
// bits back into names or a libetpan list. Both ways of reading flags meet in IMAPFlagForName for
// keywords, so a keyword is recognised alike from text and from a libetpan structure. The two ways
// of writing test the same bits in the same order, and both leave out the forwarded keyword unless
// keywords are allowed. No state is kept between calls.
MCOIMAPMarkRequest IMAPMarkRequestForCode(int64_t markCode) {
  using K = MCOIMAPStoreFlagsRequestKind;
  switch (markCode) {
    case 1: return {K::Remove, MCOMessageFlagSeen};
    case 2: return {K::Add, MCOMessageFlagSeen};
    case 3: return {K::Add, MCOMessageFlagFlagged};
    case 4: return {K::Remove, MCOMessageFlagFlagged};
    case 9: return {K::Add, MCOMessageFlagDeleted};
    case 10: return {K::Remove, MCOMessageFlagDeleted};
    case 11: return {K::Add, MCOMessageFlagAnswered};
    case 12: return {K::Remove, MCOMessageFlagAnswered};
    case 13: return {K::Add, MCOMessageFlagForwarded};
    case 14: return {K::Remove, MCOMessageFlagForwarded};
    default: return {K::Add, MCOMessageFlagNone};
  }
}

// The name need not end in a zero byte: the lengths are compared first, so "\SEEN" with length 5
// matches while "\SeenX" or a mere prefix does not.
uint32_t IMAPFlagForName(const char* name, size_t len) {
  auto is = [&](const char* want) { return std::strlen(want) == len && strncasecmp(name, want, len) == 0; };
  if (is("\\Answered")) return MCOMessageFlagAnswered;
  if (is("\\Seen")) return MCOMessageFlagSeen;
  if (is("\\Flagged")) return MCOMessageFlagFlagged;
  if (is("\\Deleted")) return MCOMessageFlagDeleted;
  if (is("\\Draft")) return MCOMessageFlagDraft;
  if (is("$Forwarded") || is("Forwarded")) return MCOMessageFlagForwarded;
  return MCOMessageFlagNone;
}

// An empty list gives 0, and repeated names change nothing: "\Seen" with "$Forwarded" gives 0x02 |
// 0x40 = 0x42.
uint32_t IMAPFlagsFromNames(const QList<QByteArray>& names) {
  uint32_t bits = 0;
  for (const QByteArray& n : names) bits |= IMAPFlagForName(n.constData(), size_t(n.size()));
  return bits;
}

uint32_t IMAPFlagsFromFetch(const mailimap_msg_att_dynamic* dynamic) {
  if (!dynamic || !dynamic->att_list) return 0;
  uint32_t bits = 0;
  for (clistiter* it = clist_begin(dynamic->att_list); it; it = clist_next(it)) {
    auto* ff = static_cast<mailimap_flag_fetch*>(clist_content(it));
    // Entries of another type, such as \Recent, carry no flag with a bit here.
    if (!ff || ff->fl_type != MAILIMAP_FLAG_FETCH_OTHER || !ff->fl_flag) continue;
    const mailimap_flag* f = ff->fl_flag;
    switch (f->fl_type) {
      case MAILIMAP_FLAG_ANSWERED: bits |= MCOMessageFlagAnswered; break;
      case MAILIMAP_FLAG_FLAGGED: bits |= MCOMessageFlagFlagged; break;
      case MAILIMAP_FLAG_DELETED: bits |= MCOMessageFlagDeleted; break;
      case MAILIMAP_FLAG_SEEN: bits |= MCOMessageFlagSeen; break;
      case MAILIMAP_FLAG_DRAFT: bits |= MCOMessageFlagDraft; break;
      // Forwarded has no libetpan type of its own; it arrives as a keyword and is matched by name.
      case MAILIMAP_FLAG_KEYWORD:
        if (f->fl_data.fl_keyword) bits |= IMAPFlagForName(f->fl_data.fl_keyword, std::strlen(f->fl_data.fl_keyword));
        break;
      default: break;
    }
  }
  return bits;
}

// With flags 0x42 and keywordsAllowed false the result is "\Seen" alone; the list can therefore be
// empty although a bit was set.
QList<QByteArray> IMAPFlagNames(uint32_t flags, bool keywordsAllowed) {
  QList<QByteArray> out;
  if (flags & MCOMessageFlagAnswered) out << "\\Answered";
  if (flags & MCOMessageFlagSeen) out << "\\Seen";
  if (flags & MCOMessageFlagFlagged) out << "\\Flagged";
  if (flags & MCOMessageFlagDeleted) out << "\\Deleted";
  if (flags & MCOMessageFlagDraft) out << "\\Draft";
  if ((flags & MCOMessageFlagForwarded) && keywordsAllowed) out << "$Forwarded";
  return out;
}

mailimap_flag_list* IMAPNewFlagList(uint32_t flags, bool keywordsAllowed) {
  mailimap_flag_list* list = mailimap_flag_list_new_empty();
  if (!list) return nullptr;
  // A successful add hands the flag to the list; after a failed one it still belongs to this
  // function and is freed here.
  auto add = [&](mailimap_flag* f) {
    if (f && mailimap_flag_list_add(list, f) != MAILIMAP_NO_ERROR) mailimap_flag_free(f);
  };
  if (flags & MCOMessageFlagAnswered) add(mailimap_flag_new_answered());
  if (flags & MCOMessageFlagSeen) add(mailimap_flag_new_seen());
  if (flags & MCOMessageFlagFlagged) add(mailimap_flag_new_flagged());
  if (flags & MCOMessageFlagDeleted) add(mailimap_flag_new_deleted());
  if (flags & MCOMessageFlagDraft) add(mailimap_flag_new_draft());
  // The flag frees its keyword along with itself, so it needs a heap copy, not the literal.
  if ((flags & MCOMessageFlagForwarded) && keywordsAllowed) add(mailimap_flag_new_flag_keyword(strdup("$Forwarded")));
  return list;
}

}  // namespace skylark
