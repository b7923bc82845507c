// The IMAP session's message-list fetches and the making of messages from their answers.
#include "platform/mail/MCOIMAPSession.h"

#include "platform/mail/ImapBodyStructure.h"
#include "platform/mail/ImapSequenceSet.h"
#include "platform/mail/MCOIMAPMessage.h"
#include "platform/mail/MailError.h"
#include "platform/mail/RawHeaderFields.h"

#include <libetpan/libetpan.h>

#include <QTimeZone>

namespace skylark {

namespace {

void freeItem(void* item, void*) { free(item); }

QDateTime dateOf(const mailimap_date_time* d) {
  if (!d) return {};
  const int zone = d->dt_zone;
  const int sign = zone < 0 ? -1 : 1;
  const int offset = sign * ((std::abs(zone) / 100) * 3600 + (std::abs(zone) % 100) * 60);
  QDateTime dt(QDate(d->dt_year, d->dt_month, d->dt_day), QTime(d->dt_hour, d->dt_min, d->dt_sec),
               QTimeZone(offset));
  return dt.isValid() ? dt : QDateTime();
}

// BODY.PEEK[HEADER.FIELDS (...)] with the fixed fields and the caller's extra names.
mailimap_fetch_att* headerFieldsAtt(const QStringList& extraHeaders) {
  clist* names = clist_new();
  if (!names) return nullptr;
  auto add = [&](const QByteArray& name) {
    char* copy = strdup(name.constData());
    if (copy && clist_append(names, copy) < 0) free(copy);
  };
  for (const char* name : kMCOIMAPHeaderFields) add(name);
  for (const QString& name : extraHeaders) {
    const QByteArray n = name.toLatin1();
    // A field name is printable ASCII without blanks, colons or brackets.
    bool valid = !n.isEmpty() && n.size() < 100;
    for (char c : n)
      if (c <= ' ' || c >= 127 || c == ':' || c == '(' || c == ')' || c == '"' || c == '{') valid = false;
    if (valid) add(n);
  }
  mailimap_header_list* list = mailimap_header_list_new(names);
  if (!list) {
    clist_foreach(names, freeItem, nullptr);
    clist_free(names);
    return nullptr;
  }
  mailimap_section* section = mailimap_section_new_header_fields(list);
  if (!section) {
    mailimap_header_list_free(list);
    return nullptr;
  }
  mailimap_fetch_att* att = mailimap_fetch_att_new_body_peek_section(section);
  if (!att) mailimap_section_free(section);
  return att;
}

mailimap_fetch_type* fetchTypeFor(uint32_t kind, const QStringList& extraHeaders) {
  mailimap_fetch_type* type = mailimap_fetch_type_new_fetch_att_list_empty();
  if (!type) return nullptr;
  bool ok = true;
  auto add = [&](mailimap_fetch_att* att) {
    if (!att) {
      ok = false;
      return;
    }
    if (mailimap_fetch_type_new_fetch_att_list_add(type, att) != MAILIMAP_NO_ERROR) {
      mailimap_fetch_att_free(att);
      ok = false;
    }
  };
  add(mailimap_fetch_att_new_uid());
  if (kind & MCOIMAPMessagesRequestKindFlags) add(mailimap_fetch_att_new_flags());
  if (kind & MCOIMAPMessagesRequestKindFullHeaders) {
    mailimap_section* section = mailimap_section_new_header();
    mailimap_fetch_att* att = section ? mailimap_fetch_att_new_body_peek_section(section) : nullptr;
    if (section && !att) mailimap_section_free(section);
    add(att);
  } else if (kind & MCOIMAPMessagesRequestKindHeaders) {
    add(mailimap_fetch_att_new_envelope());
    add(headerFieldsAtt(extraHeaders));
  }
  if (kind & MCOIMAPMessagesRequestKindStructure) add(mailimap_fetch_att_new_bodystructure());
  if (kind & MCOIMAPMessagesRequestKindInternalDate) add(mailimap_fetch_att_new_internaldate());
  if (kind & MCOIMAPMessagesRequestKindSize) add(mailimap_fetch_att_new_rfc822_size());
  if (!ok) {
    mailimap_fetch_type_free(type);
    return nullptr;
  }
  return type;
}

QList<MCOHeaderField> headerFields(const char* bytes, size_t length) {
  QList<MCOHeaderField> fields;
  if (!bytes) return fields;
  for (const RawHeaderField& f : splitRawHeader(QByteArray::fromRawData(bytes, qsizetype(length))))
    fields.append({QByteArray(f.name.constData(), f.name.size()), QByteArray(f.value.constData(), f.value.size())});
  return fields;
}

MCOIMAPMessagePtr messageOf(const mailimap_msg_att* att, uint32_t kind) {
  auto message = std::make_shared<MCOIMAPMessage>();
  message->setSequenceNumber(att->att_number);
  const mailimap_envelope* envelope = nullptr;
  const mailimap_body* structure = nullptr;
  QList<MCOHeaderField> fields;
  bool fullHeader = false;
  for (clistiter* it = att->att_list ? clist_begin(att->att_list) : nullptr; it; it = clist_next(it)) {
    auto* item = static_cast<mailimap_msg_att_item*>(clist_content(it));
    if (!item) continue;
    if (item->att_type == MAILIMAP_MSG_ATT_ITEM_DYNAMIC) {
      message->setFlags(IMAPFlagsFromFetch(item->att_data.att_dyn));
      continue;
    }
    if (item->att_type != MAILIMAP_MSG_ATT_ITEM_STATIC || !item->att_data.att_static) continue;
    const mailimap_msg_att_static* s = item->att_data.att_static;
    switch (s->att_type) {
      case MAILIMAP_MSG_ATT_UID: message->setUid(s->att_data.att_uid); break;
      case MAILIMAP_MSG_ATT_ENVELOPE: envelope = s->att_data.att_env; break;
      case MAILIMAP_MSG_ATT_INTERNALDATE: message->setInternalDate(dateOf(s->att_data.att_internal_date)); break;
      case MAILIMAP_MSG_ATT_RFC822_SIZE: message->setSize(s->att_data.att_rfc822_size); break;
      case MAILIMAP_MSG_ATT_BODYSTRUCTURE: structure = s->att_data.att_bodystructure; break;
      case MAILIMAP_MSG_ATT_BODY_SECTION:
        if (const mailimap_msg_att_body_section* b = s->att_data.att_body_section) {
          fields = headerFields(b->sec_body_part, b->sec_length);
          fullHeader = b->sec_section && b->sec_section->sec_spec &&
                       b->sec_section->sec_spec->sec_type == MAILIMAP_SECTION_SPEC_SECTION_MSGTEXT &&
                       b->sec_section->sec_spec->sec_data.sec_msgtext &&
                       b->sec_section->sec_spec->sec_data.sec_msgtext->sec_type == MAILIMAP_SECTION_MSGTEXT_HEADER;
        }
        break;
      default: break;
    }
  }
  if ((kind & MCOIMAPMessagesRequestKindFullHeaders) && fullHeader)
    message->setHeader(MCOMessageHeader::headerWithFields(fields));
  else if (kind & (MCOIMAPMessagesRequestKindHeaders | MCOIMAPMessagesRequestKindFullHeaders))
    message->setHeader(ImapHeaderFromEnvelope(envelope, fields));
  // A header without Received fields takes the server's arrival date as its received date.
  if (!message->header()->receivedDate().isValid() && message->internalDate().isValid())
    message->header()->setReceivedDate(message->internalDate());
  if (structure) message->setMainPart(ImapPartFromBodyStructure(structure));
  return message;
}

}  // namespace

Error MCOIMAPSession::fetchMessages(const QString& folder, bool byUID, uint32_t requestKind, const MCOIndexSet& set,
                                    MCOIMAPMessageList* messages, const QStringList& extraHeaders) {
  if (messages) messages->clear();
  if (Error e = selectIfNeeded(folder)) return e;
  MCOIMAPMessageList out;
  for (const MCOIndexSet& piece : IMAPSplitSequenceSet(set)) {
    mailimap_set* wire = IMAPNewMailimapSet(piece);
    mailimap_fetch_type* type = wire ? fetchTypeFor(requestKind, extraHeaders) : nullptr;
    if (!type) {
      if (wire) mailimap_set_free(wire);
      continue;
    }
    clist* result = nullptr;
    beginCommand();
    const int r = byUID ? mailimap_uid_fetch(imap_, wire, type, &result) : mailimap_fetch(imap_, wire, type, &result);
    mailimap_fetch_type_free(type);
    mailimap_set_free(wire);
    if (r != MAILIMAP_NO_ERROR) return errorFor(r, MailErrorFetch);
    for (clistiter* it = result ? clist_begin(result) : nullptr; it; it = clist_next(it)) {
      auto* att = static_cast<mailimap_msg_att*>(clist_content(it));
      if (!att) continue;
      MCOIMAPMessagePtr message = messageOf(att, requestKind);
      // Unsolicited answers (flag changes of other messages) come in the same list: only
      // messages of the asked set, with their UID, count.
      if (message->uid() == 0) continue;
      if (byUID ? !piece.containsIndex(message->uid()) && !(piece.lastIndex() == kMCORangeMax && message->uid() >= piece.firstIndex())
                : !piece.containsIndex(message->sequenceNumber()))
        continue;
      out.push_back(std::move(message));
    }
    if (result) mailimap_fetch_list_free(result);
  }
  if (messages) *messages = std::move(out);
  return {};
}

Error MCOIMAPSession::fetchMessagesByUID(const QString& folder, uint32_t requestKind, const MCOIndexSet& uids,
                                         MCOIMAPMessageList* messages, const QStringList& extraHeaders) {
  return fetchMessages(folder, true, requestKind, uids, messages, extraHeaders);
}

Error MCOIMAPSession::fetchMessagesByNumber(const QString& folder, uint32_t requestKind, const MCOIndexSet& numbers,
                                            MCOIMAPMessageList* messages, const QStringList& extraHeaders) {
  return fetchMessages(folder, false, requestKind, numbers, messages, extraHeaders);
}

}  // namespace skylark
