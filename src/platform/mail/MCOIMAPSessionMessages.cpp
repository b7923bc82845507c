// The IMAP session's message commands: copy, move, flags, searches and parts' decoding.
#include "platform/mail/MCOIMAPSession.h"

#include "platform/mail/ImapSequenceSet.h"
#include "platform/mail/MCOAbstractPart.h"
#include "platform/mail/MailError.h"

#include <libetpan/libetpan.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace skylark {

namespace {

// Copies, moves, flags, expunges, searches and fetches messages through the session's one libetpan
// connection, imap_. The public commands select or recheck their folder first, because UIDs and
// message numbers mean something only inside the selected folder; expungeUids alone leaves that to
// its callers. UID sets for copy, move, store and expunge go out in pieces, one command for each,
// so an error partway leaves the earlier pieces done on the server. A move without server support
// is built from copyMessages and removeCopied, which in turn uses storeFlags, uidSearch and
// expungeUids. The searches by flag all end in uidSearch, while searchMessageID builds its own
// key.
struct SetDeleter {
  void operator()(mailimap_set* s) const {
    if (s) mailimap_set_free(s);
  }
};
using SetPtr = std::unique_ptr<mailimap_set, SetDeleter>;

// A COPYUID answer as a map; mismatched lengths (a broken answer) give nothing.
void addMapping(const mailimap_set* source, const mailimap_set* dest, size_t limit, MCOIMAPUidMapping* mapping) {
  // The mapping is optional; without one the sets need not be expanded at all.
  if (!mapping) return;
  const std::vector<uint32_t> from = IMAPIndexesOfMailimapSet(source, limit);
  const std::vector<uint32_t> to = IMAPIndexesOfMailimapSet(dest, limit);
  if (from.size() != to.size()) return;
  // The two lists are paired by position: from {3, 4, 5} and to {10, 11, 12} give 3→10, 4→11 and
  // 5→12. Entries from earlier pieces stay, so the map grows over a whole copy or move.
  for (size_t i = 0; i < from.size(); ++i) (*mapping)[from[i]] = to[i];
}

// Turns libetpan's list of UID pointers into ranges. A null list gives an empty set. The list
// stays the caller's to free, since the numbers are copied out.
MCOIndexSet indexSetOfUids(clist* result) {
  std::vector<uint32_t> uids;
  for (clistiter* it = result ? clist_begin(result) : nullptr; it; it = clist_next(it))
    if (auto* n = static_cast<uint32_t*>(clist_content(it))) uids.push_back(*n);
  // The run merging below compares neighbours only, so the UIDs must be in ascending order, which
  // a server's answer need not be.
  std::sort(uids.begin(), uids.end());
  MCOIndexSet set;
  // Runs are merged here: adding one index at a time would rebuild the set for every UID.
  for (size_t i = 0; i < uids.size();) {
    // The test is <= and not ==, so a repeated UID stays in its run. For 4, 5, 5, 6, 9 the first
    // run ends at 6 and the second holds 9 alone.
    size_t j = i;
    while (j + 1 < uids.size() && uids[j + 1] <= uids[j] + 1) ++j;
    // A range's length is last minus first, not a count: UIDs 4 to 6 become location 4 with length
    // 2, and a single UID has length 0.
    set.addRange(RangeMake(uids[i], uids[j] - uids[i]));
    i = j + 1;
  }
  return set;
}

// Undoes base64 or quoted-printable. Any other encoding returns the bytes as they came, and so
// does a failed decode, so the caller can't tell from the result that decoding failed.
QByteArray decodeTransfer(const QByteArray& data, int encoding) {
  int mechanism;
  switch (encoding) {
    case MCOEncodingBase64: mechanism = MAILMIME_MECHANISM_BASE64; break;
    case MCOEncodingQuotedPrintable: mechanism = MAILMIME_MECHANISM_QUOTED_PRINTABLE; break;
    default: return data;
  }
  size_t index = 0;
  char* decoded = nullptr;
  size_t decodedLength = 0;
  if (mailmime_part_parse(data.constData(), size_t(data.size()), &index, mechanism, &decoded, &decodedLength) !=
      MAILIMF_NO_ERROR)
    return data;
  // The bytes are copied out first, because libetpan owns the decoded buffer and takes it back on
  // the next line.
  QByteArray out(decoded, qsizetype(decodedLength));
  mailmime_decoded_part_free(decoded);
  return out;
}

}  // namespace

Error MCOIMAPSession::copyMessages(const QString& folder, const MCOIndexSet& uids, const QString& destination,
                                   MCOIMAPUidMapping* uidMapping) {
  // The destination name is encoded before anything is sent, so a name that can't be encoded fails
  // without touching the server.
  QByteArray destWire;
  if (Error e = encodeFolder(destination, &destWire)) return e;
  // A folder selected a while ago is refreshed first: the server copies only what its view of
  // the folder holds, and mail delivered since would be passed over with an OK.
  if (Error e = checkFolder(folder)) return e;
  // Cleared only once the checks have passed: an error above leaves the caller's map as it was,
  // while an error in the loop leaves the pairs of the pieces already copied.
  if (uidMapping) uidMapping->clear();
  for (const MCOIndexSet& piece : IMAPSplitSequenceSet(uids)) {
    SetPtr set(IMAPNewMailimapSet(piece));
    if (!set) continue;
    beginCommand();
    // Only the UIDPLUS form reports the new UIDs. Without it the copy still succeeds but the
    // mapping stays empty, so callers must not read an empty map as nothing copied.
    if (hasCapability("UIDPLUS")) {
      uint32_t validity = 0;
      mailimap_set *source = nullptr, *dest = nullptr;
      const int r = mailimap_uidplus_uid_copy(imap_, set.get(), destWire.constData(), &validity, &source, &dest);
      if (r != MAILIMAP_NO_ERROR) return errorFor(r, MailErrorCopy);
      // The piece's own message count is the limit for expanding the answer, since a copy can't
      // yield more pairs than messages named.
      addMapping(source, dest, size_t(piece.count()), uidMapping);
      if (source) mailimap_set_free(source);
      if (dest) mailimap_set_free(dest);
    } else {
      const int r = mailimap_uid_copy(imap_, set.get(), destWire.constData());
      if (r != MAILIMAP_NO_ERROR) return errorFor(r, MailErrorCopy);
    }
  }
  return {};
}

// Needs the right folder selected and UIDPLUS present, and checks neither: removeCopied and
// expungeUIDs see to both before calling. UID EXPUNGE removes just those named messages that also
// carry the deleted flag, so the flag has to be set beforehand.
Error MCOIMAPSession::expungeUids(const MCOIndexSet& uids) {
  for (const MCOIndexSet& piece : IMAPSplitSequenceSet(uids)) {
    SetPtr set(IMAPNewMailimapSet(piece));
    if (!set) continue;
    beginCommand();
    const int r = mailimap_uid_expunge(imap_, set.get());
    if (r != MAILIMAP_NO_ERROR) return errorFor(r, MailErrorExpunge);
  }
  return {};
}

Error MCOIMAPSession::moveMessages(const QString& folder, const MCOIndexSet& uids, const QString& destination,
                                   MCOIMAPUidMapping* uidMapping) {
  QByteArray destWire;
  if (Error e = encodeFolder(destination, &destWire)) return e;
  // As a copy: the view of a folder selected a while ago is refreshed before the UIDs are named.
  if (Error e = checkFolder(folder)) return e;
  if (uidMapping) uidMapping->clear();
  // With MOVE the server copies and removes in one command, so no deleted flag or expunge is
  // needed and the method is done after the loop.
  if (hasCapability("MOVE")) {
    for (const MCOIndexSet& piece : IMAPSplitSequenceSet(uids)) {
      SetPtr set(IMAPNewMailimapSet(piece));
      if (!set) continue;
      beginCommand();
      uint32_t validity = 0;
      mailimap_set *source = nullptr, *dest = nullptr;
      const int r = mailimap_uidplus_uid_move(imap_, set.get(), destWire.constData(), &validity, &source, &dest);
      if (r != MAILIMAP_NO_ERROR) return errorFor(r, MailErrorMove);
      addMapping(source, dest, size_t(piece.count()), uidMapping);
      if (source) mailimap_set_free(source);
      if (dest) mailimap_set_free(dest);
    }
    return {};
  }
  // Copy comes strictly before removal: if any piece of the copy fails, no original has been
  // flagged or expunged. If the removal fails instead, the messages are in both folders.
  if (Error e = copyMessages(folder, uids, destination, uidMapping)) return e;
  return removeCopied(folder, uids);
}

// Flags the messages deleted, then expunges them if that can be done without taking others along.
// When it can't, the result is still success, the messages stay flagged, and leftFlagged tells the
// caller so.
Error MCOIMAPSession::removeCopied(const QString& folder, const MCOIndexSet& uids, bool* leftFlagged) {
  if (leftFlagged) *leftFlagged = false;
  if (Error e = storeFlags(folder, uids, MCOIMAPStoreFlagsRequestKind::Add, MCOMessageFlagDeleted)) return e;
  // Only the moved messages go: other messages marked deleted stay until their own expunge.
  if (hasCapability("UIDPLUS")) return expungeUids(uids);
  // A plain EXPUNGE takes every message marked deleted: only when the moved ones are all there are.
  MCOIndexSet deleted;
  // The search runs after the flags are stored, so the answer covers both the moved messages and
  // whatever was marked before. It also leaves the folder selected for the expunge below.
  if (Error e = uidSearch(folder, nullptr, MAILIMAP_SEARCH_KEY_DELETED, 0, 0, &deleted)) return e;
  MCOIndexSet others = deleted;
  others.removeIndexSet(uids);
  // With uids {4, 5} and deleted {4, 5, 9}, others is {9}: a plain EXPUNGE would destroy 9 too, so
  // nothing is expunged.
  if (others.count() > 0) {
    if (leftFlagged) *leftFlagged = true;
    return {};
  }
  beginCommand();
  const int r = mailimap_expunge(imap_);
  if (r != MAILIMAP_NO_ERROR) return errorFor(r, MailErrorExpunge);
  return {};
}

Error MCOIMAPSession::storeFlags(const QString& folder, const MCOIndexSet& uids, MCOIMAPStoreFlagsRequestKind kind,
                                 uint32_t flags) {
  // As for a copy or a move: the folder is looked at again first, so that mail delivered since it
  // was selected is in the session's view and its uids name it (a STORE of a uid outside that
  // view changes nothing and still answers OK).
  if (Error e = checkFolder(folder)) return e;
  // Read after checkFolder, since selectedInfo_ describes the folder selected now and a different
  // one may have been selected before.
  const bool keywords = selectedInfo_.allowsNewPermanentFlags;
  // A request that names only the forwarded keyword on a server that cannot keep keywords
  // has nothing to store; a request that names no flag at all is still sent.
  if (flags != 0 && IMAPFlagNames(flags, keywords).isEmpty()) return {};
  for (const MCOIndexSet& piece : IMAPSplitSequenceSet(uids)) {
    SetPtr set(IMAPNewMailimapSet(piece));
    if (!set) continue;
    // A new list is built for every piece, because the store attribute takes it over and frees it
    // along with itself.
    mailimap_flag_list* list = IMAPNewFlagList(flags, keywords);
    if (!list) return makeMailError(MailErrorStore);
    mailimap_store_att_flags* att = nullptr;
    // The silent forms ask the server not to send the new flags back. Set replaces the flags a
    // message has, so Set with flags 0 clears them, while Add and Remove leave the others alone.
    switch (kind) {
      case MCOIMAPStoreFlagsRequestKind::Add: att = mailimap_store_att_flags_new_add_flags_silent(list); break;
      case MCOIMAPStoreFlagsRequestKind::Remove: att = mailimap_store_att_flags_new_remove_flags_silent(list); break;
      case MCOIMAPStoreFlagsRequestKind::Set: att = mailimap_store_att_flags_new_set_flags_silent(list); break;
    }
    // The list has no owner yet when the attribute could not be made, so it is freed here by hand.
    if (!att) {
      mailimap_flag_list_free(list);
      return makeMailError(MailErrorStore);
    }
    beginCommand();
    const int r = mailimap_uid_store(imap_, set.get(), att);
    mailimap_store_att_flags_free(att);
    if (r != MAILIMAP_NO_ERROR) return errorFor(r, MailErrorStore);
  }
  return {};
}

// Joins up to three conditions, all of which must hold: message numbers, a UID range and one flag
// key. A null numbers or a uidTo of 0 leaves that condition out; a uidFrom of 0 counts as 1. The
// answer is in UIDs even when the window is in message numbers.
Error MCOIMAPSession::uidSearch(const QString& folder, const MCOIndexSet* numbers, int key, uint32_t uidFrom,
                                uint32_t uidTo, MCOIndexSet* uids) {
  if (Error e = selectIfNeeded(folder)) return e;
  if (uids) *uids = MCOIndexSet();
  mailimap_search_key* all = mailimap_search_key_new_multiple_empty();
  if (!all) return makeMailError(MailErrorSearch);
  // Passes a key to the combined one, which then owns it and frees it. A key that could not be
  // added is freed here, so callers have only the combined key to release.
  auto addKey = [&](mailimap_search_key* k) {
    if (!k) return false;
    if (mailimap_search_key_multiple_add(all, k) != MAILIMAP_NO_ERROR) {
      mailimap_search_key_free(k);
      return false;
    }
    return true;
  };
  bool ok = true;
  if (numbers) {
    mailimap_set* set = IMAPNewMailimapSet(*numbers);
    if (!set) {
      mailimap_search_key_free(all);
      return {};  // no message numbers in the window: nothing can match
    }
    ok = addKey(mailimap_search_key_new_set(set));
  }
  if (ok && uidTo) {
    mailimap_set* set = mailimap_set_new_interval(uidFrom ? uidFrom : 1, uidTo);
    ok = set && addKey(mailimap_search_key_new_uid(set));
  }
  // The key gets no arguments, so this method suits only keys that need none, such as UNSEEN,
  // FLAGGED, DELETED and UNDELETED.
  if (ok)
    ok = addKey(mailimap_search_key_new(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr));
  if (!ok) {
    mailimap_search_key_free(all);
    return makeMailError(MailErrorSearch);
  }
  clist* result = nullptr;
  beginCommand();
  const int r = mailimap_uid_search(imap_, nullptr, all, &result);
  mailimap_search_key_free(all);
  if (r != MAILIMAP_NO_ERROR) return errorFor(r, MailErrorSearch);
  if (uids) *uids = indexSetOfUids(result);
  if (result) mailimap_search_result_free(result);
  return {};
}

Error MCOIMAPSession::searchNotDeleted(const QString& folder, uint32_t uidFrom, uint32_t uidTo, MCOIndexSet* uids) {
  // After the swap uidTo is the larger bound, so it is 0 only if both are, and then the whole
  // folder is searched.
  if (uidTo < uidFrom) std::swap(uidFrom, uidTo);
  return uidSearch(folder, nullptr, MAILIMAP_SEARCH_KEY_UNDELETED, uidFrom, uidTo ? uidTo : UINT32_MAX, uids);
}

Error MCOIMAPSession::searchUnseen(const QString& folder, MCOIndexSet* uids) {
  return uidSearch(folder, nullptr, MAILIMAP_SEARCH_KEY_UNSEEN, 0, 0, uids);
}

Error MCOIMAPSession::searchFlagged(const QString& folder, MCOIndexSet* uids) {
  return uidSearch(folder, nullptr, MAILIMAP_SEARCH_KEY_FLAGGED, 0, 0, uids);
}

// Among the message numbers from..to (either order; 0 starts at 1): UIDs matching the key.
Error MCOIMAPSession::numberWindowSearch(const QString& folder, uint32_t numberFrom, uint32_t numberTo, int key,
                                         MCOIndexSet* uids) {
  if (numberTo < numberFrom) std::swap(numberFrom, numberTo);
  // Both bounds are 0, so the window is empty: the answer is an empty set, with no folder selected
  // and no command sent.
  if (numberTo == 0) {
    if (uids) *uids = MCOIndexSet();
    return {};
  }
  const uint32_t first = numberFrom ? numberFrom : 1;
  // The length is last minus first: a window of 0 to 10 gives first 1 and length 9, which is 1:10.
  const MCOIndexSet numbers = MCOIndexSet::indexSetWithRange(RangeMake(first, numberTo - first));
  return uidSearch(folder, &numbers, key, 0, 0, uids);
}

Error MCOIMAPSession::searchUnseen(const QString& folder, uint32_t numberFrom, uint32_t numberTo, MCOIndexSet* uids) {
  return numberWindowSearch(folder, numberFrom, numberTo, MAILIMAP_SEARCH_KEY_UNSEEN, uids);
}

Error MCOIMAPSession::searchFlagged(const QString& folder, uint32_t numberFrom, uint32_t numberTo, MCOIndexSet* uids) {
  return numberWindowSearch(folder, numberFrom, numberTo, MAILIMAP_SEARCH_KEY_FLAGGED, uids);
}

Error MCOIMAPSession::searchUnseenInUids(const QString& folder, uint32_t uidFrom, uint32_t uidTo, MCOIndexSet* uids) {
  if (uidTo < uidFrom) std::swap(uidFrom, uidTo);
  // uidSearch reads a uidTo of 0 as no limit, so bounds of 0 and 0 become UID 1 alone here instead
  // of the whole folder.
  return uidSearch(folder, nullptr, MAILIMAP_SEARCH_KEY_UNSEEN, uidFrom, uidTo ? uidTo : 1, uids);
}

Error MCOIMAPSession::searchFlaggedInUids(const QString& folder, uint32_t uidFrom, uint32_t uidTo, MCOIndexSet* uids) {
  if (uidTo < uidFrom) std::swap(uidFrom, uidTo);
  return uidSearch(folder, nullptr, MAILIMAP_SEARCH_KEY_FLAGGED, uidFrom, uidTo ? uidTo : 1, uids);
}

// Takes the ID without its angle brackets. An empty or overlong ID, or one with control
// characters, is refused before the folder is selected; uids is already cleared by then.
Error MCOIMAPSession::searchMessageID(const QString& folder, const QString& messageID, MCOIndexSet* uids) {
  if (uids) *uids = MCOIndexSet();
  const bool printable = std::all_of(messageID.cbegin(), messageID.cend(),
                                     [](QChar c) { return c.unicode() >= 0x20 && c.unicode() != 0x7f; });
  if (messageID.isEmpty() || messageID.size() > 998 || !printable) return makeMailError(MailErrorSearch);
  if (Error e = selectIfNeeded(folder)) return e;
  // A header search matches any part of the field, so the brackets pin both ends: <a@b> doesn't
  // match a message whose ID is <xa@b>.
  const QByteArray value = "<" + messageID.toUtf8() + ">";
  // The key takes over both strings and releases them with free, hence strdup; they are freed by
  // hand only when no key was made.
  char* name = strdup("Message-ID");
  char* text = strdup(value.constData());
  mailimap_search_key* key = name && text ? mailimap_search_key_new_header(name, text) : nullptr;
  if (!key) {
    free(name);
    free(text);
    return makeMailError(MailErrorSearch);
  }
  clist* result = nullptr;
  beginCommand();
  const int r = mailimap_uid_search(imap_, nullptr, key, &result);
  mailimap_search_key_free(key);
  if (r != MAILIMAP_NO_ERROR) return errorFor(r, MailErrorSearch);
  if (uids) *uids = indexSetOfUids(result);
  if (result) mailimap_search_result_free(result);
  return {};
}

Error MCOIMAPSession::expungeUIDs(const QString& folder, const MCOIndexSet& uids) {
  if (Error e = selectIfNeeded(folder)) return e;
  // There is no fallback to a plain EXPUNGE here, as that would also remove deleted messages
  // outside uids.
  if (!hasCapability("UIDPLUS")) return makeMailError(MailErrorCapability, QStringLiteral("The server has no UIDPLUS"));
  return expungeUids(uids);
}

Error MCOIMAPSession::fetchMessageByUID(const QString& folder, uint32_t uid, QByteArray* data, size_t keepUpTo) {
  return fetchBodySection(folder, uid, {}, data, keepUpTo);
}

Error MCOIMAPSession::fetchMessageAttachmentByUID(const QString& folder, uint32_t uid, const QString& partID,
                                                  int encoding, QByteArray* data) {
  // Without a part ID the whole message is returned as received, and encoding is ignored.
  if (partID.isEmpty()) return fetchMessageByUID(folder, uid, data);
  QByteArray raw;
  if (Error e = fetchBodySection(folder, uid, partID.toLatin1(), &raw)) return e;
  if (data) *data = decodeTransfer(raw, encoding);
  return {};
}

}  // namespace skylark
