// Reading FETCH answers into messages.
#include "platform/mail/ImapFetchReader.h"

#include "platform/mail/ImapBodyStructure.h"
#include "platform/mail/ImapFlags.h"
#include "platform/mail/MCOIMAPMessagesRequestKind.h"
#include "platform/mail/MCOPartClassifier.h"
#include "platform/mail/MCORange.h"
#include "platform/mail/MailDateParser.h"
#include "platform/mail/MailError.h"
#include "platform/mail/RawHeaderFields.h"

namespace skylark {

namespace {

bool validFieldName(const QByteArray& n) {
  // A field name is printable ASCII without blanks, colons or brackets.
  if (n.isEmpty() || n.size() >= 100) return false;
  for (char c : n)
    if (c <= ' ' || c >= 127 || c == ':' || c == '(' || c == ')' || c == '"' || c == '{' || c == '[' || c == ']')
      return false;
  return true;
}

// "BODY[HEADER]" (the whole header block) against "BODY[HEADER.FIELDS (...)]" and the rest.
enum class Section { None, Header, HeaderFields, Other };

Section sectionOf(std::string_view name) {
  const size_t open = name.find('[');
  if (open == std::string_view::npos) return Section::None;
  const std::string_view head = name.substr(0, open);
  if (!imapIs(head, "BODY") && !imapIs(head, "BODY.PEEK") && !imapIs(head, "BINARY")) return Section::None;
  const size_t close = name.find(']', open);
  if (close == std::string_view::npos) return Section::Other;
  const std::string_view inside = name.substr(open + 1, close - open - 1);
  if (imapIs(inside, "HEADER")) return Section::Header;
  if (inside.size() >= 13 && imapIs(inside.substr(0, 13), "HEADER.FIELDS")) return Section::HeaderFields;
  return Section::Other;
}

QList<MCOHeaderField> headerFields(std::string_view bytes) {
  QList<MCOHeaderField> fields;
  for (const RawHeaderField& f : splitRawHeader(QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()))))
    fields.append({QByteArray(f.name.constData(), f.name.size()), QByteArray(f.value.constData(), f.value.size())});
  return fields;
}

}  // namespace

QByteArray ImapFetchItems(uint32_t kind, const QStringList& extraHeaders) {
  QByteArray items = "(UID";
  if (kind & MCOIMAPMessagesRequestKindFlags) items += " FLAGS";
  if (kind & MCOIMAPMessagesRequestKindFullHeaders) {
    items += " BODY.PEEK[HEADER]";
  } else if (kind & MCOIMAPMessagesRequestKindHeaders) {
    items += " ENVELOPE BODY.PEEK[HEADER.FIELDS (";
    bool first = true;
    auto add = [&](const QByteArray& name) {
      if (!first) items += ' ';
      items += name;
      first = false;
    };
    for (const char* name : kMCOIMAPHeaderFields) add(name);
    for (const QString& name : extraHeaders) {
      const QByteArray n = name.toLatin1();
      if (validFieldName(n) && QString::fromLatin1(n) == name) add(n);
    }
    items += ")]";
  }
  if (kind & MCOIMAPMessagesRequestKindStructure) items += " BODYSTRUCTURE";
  if (kind & MCOIMAPMessagesRequestKindInternalDate) items += " INTERNALDATE";
  if (kind & MCOIMAPMessagesRequestKindSize) items += " RFC822.SIZE";
  items += ')';
  return items;
}

Error ImapMessageFromFetch(char* data, char* end, uint32_t sequenceNumber, uint32_t kind, const ImapReadLimits& limits,
                           ImapNodeTree* tree, std::shared_ptr<MCOIMAPMessage>* out) {
  char* cursor = data;
  if (Error e = tree->parse(&cursor, end, limits)) return e;
  while (cursor < end && *cursor == ' ') ++cursor;
  if (cursor != end) return makeMailError(MailErrorParse, QStringLiteral("The server's answer could not be read (after FETCH)."));
  const ImapNodeTree& t = *tree;
  auto message = std::make_shared<MCOIMAPMessage>(nullptr);  // its header is made below
  message->setSequenceNumber(sequenceNumber);
  uint32_t envelope = 0, structure = 0;
  QList<MCOHeaderField> fields;
  bool fullHeader = false;
  for (uint32_t name = t[t.root()].first; name; name = t[name].next) {
    const uint32_t value = t[name].next;
    if (!value || t[name].kind != ImapNode::Atom)
      return makeMailError(MailErrorParse, QStringLiteral("The server's answer could not be read (FETCH item)."));
    const std::string_view n = t[name].text();
    const ImapNode& v = t[value];
    if (imapIs(n, "UID")) {
      uint32_t uid = 0;
      if (!imapNumber(v.text(), &uid)) return makeMailError(MailErrorParse, QStringLiteral("The server sent a bad UID."));
      message->setUid(uid);
    } else if (imapIs(n, "FLAGS")) {
      if (v.kind != ImapNode::List) return makeMailError(MailErrorParse, QStringLiteral("The server sent bad flags."));
      uint32_t bits = 0;
      for (uint32_t f = v.first; f; f = t[f].next)
        if (t[f].isText()) bits |= IMAPFlagForName(t[f].data, t[f].size);
      message->setFlags(bits);
    } else if (imapIs(n, "MODSEQ")) {
      uint64_t modseq = 0;
      if (v.kind == ImapNode::List && v.first && imapNumber64(t[v.first].text(), &modseq)) message->setModSeqValue(modseq);
    } else if (imapIs(n, "INTERNALDATE")) {
      if (v.isText()) message->setInternalDate(MailDateParser::parse(v.data, v.size).toDateTime());
    } else if (imapIs(n, "RFC822.SIZE")) {
      uint32_t size = 0;
      if (imapNumber(v.text(), &size)) message->setSize(size);
    } else if (imapIs(n, "ENVELOPE")) {
      envelope = v.kind == ImapNode::List ? value : 0;
    } else if (imapIs(n, "BODYSTRUCTURE") || imapIs(n, "BODY")) {
      structure = v.kind == ImapNode::List ? value : 0;
    } else if (const Section s = sectionOf(n); s == Section::Header || s == Section::HeaderFields) {
      if (v.isText()) {
        if (v.size > limits.maxHeader)
          return makeMailError(MailErrorParse, QStringLiteral("A message header in the server's answer is larger than allowed."));
        fields = headerFields(v.text());
        fullHeader = s == Section::Header;
      }
    }
    name = value;  // the loop steps past the value
  }
  // The structure first: the charset its body text declares is the one the sender wrote the
  // header's undeclared 8-bit text in.
  MCOPartPtr root;
  if (structure) {
    if (Error e = ImapPartFromBodyStructure(t, structure, limits, &root)) return e;
  }
  const QByteArray bodyCharset = declaredBodyCharset(root);
  std::shared_ptr<MCOMessageHeader> header;
  if ((kind & MCOIMAPMessagesRequestKindFullHeaders) && fullHeader)
    header = MCOMessageHeader::headerWithFields(fields, bodyCharset);
  else if (kind & (MCOIMAPMessagesRequestKindHeaders | MCOIMAPMessagesRequestKindFullHeaders))
    header = ImapHeaderFromEnvelope(t, envelope, std::move(fields), bodyCharset);
  else
    header = std::make_shared<MCOMessageHeader>();
  // A header without Received fields takes the server's arrival date as its received date.
  if (!header->receivedDate().isValid() && message->internalDate().isValid()) header->setReceivedDate(message->internalDate());
  message->setHeader(std::move(header));
  if (root) message->setMainPart(root);
  *out = std::move(message);
  return {};
}

namespace {

// The UID item of a FETCH answer that could not be read otherwise: at the list's top level,
// past quoted strings and literals; 0 when there is none.
uint32_t uidOfUnreadFetch(const char* p, const char* end) {
  int depth = 0;
  while (p < end) {
    const char c = *p;
    if (c == '"') {
      for (++p; p < end && *p != '"'; ++p)
        if (*p == '\\') ++p;
      ++p;
      continue;
    }
    if (c == '{') {
      size_t n = 0;
      const char* q = p + 1;
      for (; q < end && *q >= '0' && *q <= '9' && n < (size_t(1) << 40); ++q) n = n * 10 + size_t(*q - '0');
      if (q < end && *q == '+') ++q;
      if (end - q >= 3 && q[0] == '}' && q[1] == '\r' && q[2] == '\n') {
        p = (size_t(end - (q + 3)) < n) ? end : q + 3 + n;
        continue;
      }
    }
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (depth == 1 && (c == '(' || c == ' ') && end - p > 5 && (p[1] == 'U' || p[1] == 'u') && (p[2] == 'I' || p[2] == 'i') &&
        (p[3] == 'D' || p[3] == 'd') && p[4] == ' ') {
      uint32_t uid = 0;
      const char* q = p + 5;
      const char* digits = q;
      while (q < end && *q >= '0' && *q <= '9') ++q;
      if (q > digits && imapNumber(std::string_view(digits, size_t(q - digits)), &uid)) return uid;
    }
    ++p;
  }
  return 0;
}

// A FETCH answer holding nothing but a message's UID, flags and mod-sequence: another client's
// flag change, which any answer may carry.
bool onlyFlagItems(const ImapNodeTree& t) {
  for (uint32_t name = t[t.root()].first; name; name = t[name].next ? t[t[name].next].next : 0) {
    const std::string_view n = t[name].text();
    if (t[name].kind != ImapNode::Atom || !(imapIs(n, "UID") || imapIs(n, "FLAGS") || imapIs(n, "MODSEQ"))) return false;
  }
  return true;
}

bool inSet(const MCOIndexSet& set, bool byUID, const MCOIMAPMessage& m) {
  return byUID ? set.containsIndex(m.uid()) || (set.lastIndex() == kMCORangeMax && m.uid() >= set.firstIndex())
               : set.containsIndex(m.sequenceNumber());
}

}  // namespace

namespace {

// A response every command's answers may hold: its tagged completion (failCode for NO or BAD),
// news about the selected folder, a goodbye. True when the command's answers ended, with *result
// set; false for a response that says nothing about the command.
bool endsCommand(const ImapResponse& r, std::string_view tag, int failCode, ImapMailboxEvents* events,
                 ImapCompletion* completion, Error* result) {
  if (r.kind == ImapResponse::Tagged) {
    completion->text = QString::fromUtf8(r.text().data(), qsizetype(r.text().size())).left(500);
    if (r.tag != tag) {
      *result = makeMailError(MailErrorParse, QStringLiteral("The server answered a command it was not sent."));
    } else if (imapIs(r.keyword, "OK")) {
      completion->status = ImapCompletion::Ok;
      *result = {};
    } else if (imapIs(r.keyword, "NO") || imapIs(r.keyword, "BAD")) {
      completion->status = imapIs(r.keyword, "NO") ? ImapCompletion::No : ImapCompletion::Bad;
      *result = makeMailError(failCode, completion->text);
    } else {
      *result = makeMailError(MailErrorParse, QStringLiteral("The server's answer could not be read (status)."));
    }
    return true;
  }
  if (r.hasNumber && imapIs(r.keyword, "EXISTS")) {
    if (events) {
      events->existsKnown = true;
      events->exists = r.number;
    }
    return false;
  }
  if (r.hasNumber && imapIs(r.keyword, "EXPUNGE")) {
    if (events) {
      ++events->expunged;
      if (events->existsKnown && events->exists > 0) --events->exists;
    }
    return false;
  }
  if (!r.hasNumber && imapIs(r.keyword, "BYE")) {
    completion->status = ImapCompletion::Bye;
    completion->text = QString::fromUtf8(r.text().data(), qsizetype(r.text().size())).left(500);
    *result = makeMailError(MailErrorConnection, completion->text);
    return true;
  }
  // Anything else (OK with a code, FLAGS, RECENT, VANISHED...) says nothing about the command.
  return false;
}

// The answers up to the command's tagged one; `own` sees each response first and answers true
// when it took it (setting *failed to end the read with that error).
template <typename Own>
Error readAnswers(ImapResponseReader& reader, std::string_view tag, int failCode, const QString& unexpectedMore,
                  ImapMailboxEvents* events, ImapCompletion* completion, Own&& own) {
  completion->status = ImapCompletion::Broken;
  completion->text.clear();
  for (;;) {
    ImapResponse r;
    if (Error e = reader.next(&r)) return e;
    if (r.kind == ImapResponse::Continuation) return makeMailError(MailErrorParse, unexpectedMore);
    Error result;
    if (own(r, &result)) {
      if (result) return result;
      continue;
    }
    if (endsCommand(r, tag, failCode, events, completion, &result)) return result;
  }
}

}  // namespace

Error ImapReadFetchAnswers(ImapResponseReader& reader, std::string_view tag, const ImapFetchRequest& request,
                           MCOIMAPMessageList* messages, ImapMailboxEvents* events, ImapCompletion* completion,
                           const MCOIndexSet* aheadSet, MCOIMAPMessageList* ahead, QStringList* passedOver) {
  ImapNodeTree tree;
  // A hostile server may send endless answers: the lines saying so stay few.
  constexpr qsizetype kMaxPassedOverLines = 200;
  auto passOver = [&](uint32_t number, const QString& why) {
    if (!passedOver || passedOver->size() >= kMaxPassedOverLines) return;
    *passedOver << QStringLiteral("the answer for message %1 %2").arg(number).arg(why);
  };
  return readAnswers(reader, tag, MailErrorFetch, QStringLiteral("The server asked for more during a fetch."), events,
                     completion, [&](const ImapResponse& r, Error* failed) {
    if (!r.hasNumber || !imapIs(r.keyword, "FETCH")) return false;
    std::shared_ptr<MCOIMAPMessage> message;
    bool news = false;
    if (Error e = ImapMessageFromFetch(r.rest, r.end, r.number, request.kind, reader.limits(), &tree, &message)) {
      // The answer was framed whole, so the stream is still in step: this message alone is
      // passed over, standing in the list by its UID (when one can be found) so the caller can
      // say which and try it again; the rest of the command's answers are read as usual.
      message = std::make_shared<MCOIMAPMessage>();
      message->setSequenceNumber(r.number);
      message->setUid(uidOfUnreadFetch(r.rest, r.end));
      message->setUnreadable(e.description);
      if (message->uid() == 0) {
        passOver(r.number, QStringLiteral("could not be read and names no UID that can be read (%1)").arg(e.description));
        return true;
      }
    } else {
      news = onlyFlagItems(tree);
    }
    // Unsolicited answers (flag changes of other messages) come in the same stream: only
    // messages of the asked set, with their UID, count.
    if (message->uid() == 0) {
      if (!news) passOver(r.number, QStringLiteral("named no UID, or UID 0, which no message has"));
      return true;
    }
    if (inSet(request.set, request.byUID, *message)) {
      if (messages) messages->push_back(std::move(message));
    } else if (aheadSet && ahead && inSet(*aheadSet, request.byUID, *message)) {
      ahead->push_back(std::move(message));
    } else if (!news) {
      passOver(r.number, QStringLiteral("gave UID %1, which was not asked for").arg(message->uid()));
    }
    return true;
  });
}

Error ImapReadBodyAnswers(ImapResponseReader& reader, std::string_view tag, const std::function<bool(uint32_t)>& wanted,
                          const ImapBodyAnswer& each, ImapMailboxEvents* events, ImapCompletion* completion,
                          std::string_view section) {
  ImapNodeTree tree;
  return readAnswers(reader, tag, MailErrorFetch, QStringLiteral("The server asked for more during a fetch."), events,
                     completion, [&](const ImapResponse& r, Error* failed) {
    if (!r.hasNumber || !imapIs(r.keyword, "FETCH")) return false;
    char* cursor = r.rest;
    if (Error e = tree.parse(&cursor, r.end, reader.limits(), r.own)) {
      completion->status = ImapCompletion::Broken;
      *failed = e;
      return true;
    }
    uint32_t uid = 0;
    const ImapNode* body = nullptr;
    for (uint32_t name = tree[tree.root()].first; name && tree[name].next; name = tree[tree[name].next].next) {
      const std::string_view n = tree[name].text();
      const ImapNode& v = tree[tree[name].next];
      if (tree[name].kind != ImapNode::Atom) break;
      if (imapIs(n, "UID")) imapNumber(v.text(), &uid);
      else if (sectionOf(n) == Section::Other && n.find(section) != std::string_view::npos &&
               (v.isText() || v.kind == ImapNode::PassedOver))
        body = &v;
    }
    // Flag changes of other messages come in the same stream; only the asked bodies count.
    if (uid == 0 || !body || !wanted(uid)) return true;
    if (body->kind == ImapNode::PassedOver) each(uid, QByteArray(), qint64(body->size));
    else each(uid, reader.takeBytes(*body), qint64(body->size));
    return true;
  });
}

Error ImapReadCommandAnswers(ImapResponseReader& reader, std::string_view tag, int failCode, ImapMailboxEvents* events,
                             ImapCompletion* completion) {
  return readAnswers(reader, tag, failCode, QStringLiteral("The server asked for more where nothing more was due."),
                     events, completion, [](const ImapResponse&, Error*) { return false; });
}

}  // namespace skylark
