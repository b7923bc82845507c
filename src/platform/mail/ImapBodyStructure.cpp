// BODYSTRUCTURE and ENVELOPE into the layer's part tree and header.
#include "platform/mail/ImapBodyStructure.h"

#include "platform/mail/MCOAbstractMessagePart.h"
#include "platform/mail/MCOAbstractMultipart.h"
#include "platform/mail/MCOAttachment.h"
#include "platform/mail/MCOMessageHeader.h"
#include "platform/mail/MimeHeaderText.h"
#include "platform/mail/MimeParameters.h"
#include "platform/mail/MimeTreeReader.h"

#include <libetpan/libetpan.h>

namespace skylark {

namespace {

struct WalkState {
  int parts = 0;
};

QList<MimeRawParameter> rawParameters(const mailimap_body_fld_param* p) {
  QList<MimeRawParameter> out;
  if (!p || !p->pa_list) return out;
  for (clistiter* it = clist_begin(p->pa_list); it && out.size() < MimeParameters::kMaxParameters; it = clist_next(it)) {
    auto* one = static_cast<mailimap_single_body_fld_param*>(clist_content(it));
    if (one && one->pa_name) out.append({QByteArray(one->pa_name), QByteArray(one->pa_value ? one->pa_value : "")});
  }
  return out;
}

MCOEncoding encodingOf(const mailimap_body_fld_enc* e) {
  if (!e) return MCOEncoding7Bit;
  switch (e->enc_type) {
    case MAILIMAP_BODY_FLD_ENC_7BIT: return MCOEncoding7Bit;
    case MAILIMAP_BODY_FLD_ENC_8BIT: return MCOEncoding8Bit;
    case MAILIMAP_BODY_FLD_ENC_BINARY: return MCOEncodingBinary;
    case MAILIMAP_BODY_FLD_ENC_BASE64: return MCOEncodingBase64;
    case MAILIMAP_BODY_FLD_ENC_QUOTED_PRINTABLE: return MCOEncodingQuotedPrintable;
    default: return encodingForName(QByteArray(e->enc_value ? e->enc_value : "").trimmed().toLower());
  }
}

const char* mediaName(int type) {
  switch (type) {
    case MAILIMAP_MEDIA_BASIC_APPLICATION: return "application";
    case MAILIMAP_MEDIA_BASIC_AUDIO: return "audio";
    case MAILIMAP_MEDIA_BASIC_IMAGE: return "image";
    case MAILIMAP_MEDIA_BASIC_MESSAGE: return "message";
    case MAILIMAP_MEDIA_BASIC_VIDEO: return "video";
    default: return nullptr;
  }
}

// What the parser reads from a part's own header, read from the structure instead.
void describe(MCOAbstractPart& part, const QString& mimeType, const mailimap_body_fld_param* typeParams,
              const mailimap_body_fields* fields, const mailimap_body_fld_dsp* disposition, const char* location) {
  part.setMimeType(mimeType);
  const QMap<QByteArray, QString> params = MimeParameters::decode(rawParameters(typeParams));
  part.setContentTypeParameters(params);
  part.setCharset(params.value("charset"));
  QMap<QByteArray, QString> dispositionParams;
  if (disposition && disposition->dsp_type) {
    const QByteArray token = QByteArray(disposition->dsp_type).trimmed().toLower();
    part.setInlineAttachment(token == "inline");
    part.setAttachment(token == "attachment");
    dispositionParams = MimeParameters::decode(rawParameters(disposition->dsp_attributes));
  }
  QString filename = dispositionParams.value("filename");
  if (filename.isEmpty()) filename = params.value("name");
  part.setFilename(filename);
  if (fields) {
    if (fields->bd_id) part.setContentID(QString::fromUtf8(MimeHeaderText::unfold(fields->bd_id)));
    if (fields->bd_description) part.setContentDescription(MimeHeaderText::decode(fields->bd_description));
    part.setEncoding(encodingOf(fields->bd_encoding));
  }
  if (location) part.setContentLocation(MimeHeaderText::decode(location));
}

QString childId(const QString& prefix, int index) {
  return prefix.isEmpty() ? QString::number(index + 1) : prefix + QLatin1Char('.') + QString::number(index + 1);
}

MCOPartPtr convert(const mailimap_body* body, const QString& ownId, const QString& childPrefix, int depth, WalkState* state);

// The body of a message, or of an attached message whose section is prefix.
MCOPartPtr convertBody(const mailimap_body* body, const QString& prefix, int depth, WalkState* state) {
  if (!body) return nullptr;
  if (body->bd_type == MAILIMAP_BODY_MPART) return convert(body, {}, prefix, depth, state);
  const QString id = prefix.isEmpty() ? QStringLiteral("1") : prefix + QStringLiteral(".1");
  return convert(body, id, id, depth, state);
}

MCOPartPtr convertMultipart(const mailimap_body_type_mpart* m, const QString& ownId, const QString& childPrefix,
                            int depth, WalkState* state) {
  auto node = std::make_shared<MCOAbstractMultipart>();
  const mailimap_body_ext_mpart* ext = m->bd_ext_mpart;
  const QString type = QStringLiteral("multipart/") + QString::fromUtf8(m->bd_media_subtype ? m->bd_media_subtype : "mixed");
  describe(*node, type, ext ? ext->bd_parameter : nullptr, nullptr, ext ? ext->bd_disposition : nullptr,
           ext ? ext->bd_loc : nullptr);
  node->setUniqueID(ownId);
  int index = 0;
  for (clistiter* it = m->bd_list ? clist_begin(m->bd_list) : nullptr; it; it = clist_next(it), ++index) {
    const QString id = childId(childPrefix, index);
    if (MCOPartPtr child = convert(static_cast<const mailimap_body*>(clist_content(it)), id, id, depth + 1, state))
      node->addPart(child);
    if (state->parts >= kMaxMimeParts) break;
  }
  return node;
}

MCOPartPtr convert(const mailimap_body* body, const QString& ownId, const QString& childPrefix, int depth, WalkState* state) {
  if (!body || depth > kMaxMimeDepth || state->parts >= kMaxMimeParts) return nullptr;
  ++state->parts;
  if (body->bd_type == MAILIMAP_BODY_MPART) {
    if (!body->bd_data.bd_body_mpart) return nullptr;
    return convertMultipart(body->bd_data.bd_body_mpart, ownId, childPrefix, depth, state);
  }
  const mailimap_body_type_1part* one = body->bd_data.bd_body_1part;
  if (!one) return nullptr;
  const mailimap_body_ext_1part* ext = one->bd_ext_1part;
  const mailimap_body_fld_dsp* disposition = ext ? ext->bd_disposition : nullptr;
  const char* location = ext ? ext->bd_loc : nullptr;
  switch (one->bd_type) {
    case MAILIMAP_BODY_TYPE_1PART_TEXT: {
      const mailimap_body_type_text* t = one->bd_data.bd_type_text;
      if (!t) return nullptr;
      auto node = std::make_shared<MCOAttachment>();
      describe(*node, QStringLiteral("text/") + QString::fromUtf8(t->bd_media_text ? t->bd_media_text : "plain"),
               t->bd_fields ? t->bd_fields->bd_parameter : nullptr, t->bd_fields, disposition, location);
      node->setUniqueID(ownId);
      return node;
    }
    case MAILIMAP_BODY_TYPE_1PART_MSG: {
      const mailimap_body_type_msg* m = one->bd_data.bd_type_msg;
      if (!m) return nullptr;
      auto node = std::make_shared<MCOAbstractMessagePart>();
      describe(*node, QStringLiteral("message/rfc822"), m->bd_fields ? m->bd_fields->bd_parameter : nullptr, m->bd_fields,
               disposition, location);
      node->setUniqueID(ownId);
      node->setHeader(ImapHeaderFromEnvelope(m->bd_envelope, {}));
      node->setMainPart(convertBody(m->bd_body, ownId, depth + 1, state));
      return node;
    }
    case MAILIMAP_BODY_TYPE_1PART_BASIC: {
      const mailimap_body_type_basic* b = one->bd_data.bd_type_basic;
      if (!b || !b->bd_media_basic) return nullptr;
      const char* media = mediaName(b->bd_media_basic->med_type);
      const QString type = QString::fromUtf8(media ? media : (b->bd_media_basic->med_basic_type ? b->bd_media_basic->med_basic_type : "application")) +
                           QLatin1Char('/') +
                           QString::fromUtf8(b->bd_media_basic->med_subtype ? b->bd_media_basic->med_subtype : "octet-stream");
      auto node = std::make_shared<MCOAttachment>();
      describe(*node, type, b->bd_fields ? b->bd_fields->bd_parameter : nullptr, b->bd_fields, disposition, location);
      node->setUniqueID(ownId);
      return node;
    }
    default: return nullptr;
  }
}

// One envelope address list as addresses.
void addressesOf(const clist* list, QList<MCOAddress>* addresses) {
  for (clistiter* it = list ? clist_begin(const_cast<clist*>(list)) : nullptr; it; it = clist_next(it)) {
    auto* a = static_cast<mailimap_address*>(clist_content(it));
    // Group markers have no host; their members follow as plain addresses.
    if (!a || !a->ad_mailbox_name || !a->ad_host_name) continue;
    const QString mailbox = QString::fromUtf8(a->ad_mailbox_name) + QLatin1Char('@') + QString::fromUtf8(a->ad_host_name);
    addresses->append(MCOAddress::addressWithDisplayName(
        a->ad_personal_name ? MimeHeaderText::decode(QByteArray::fromRawData(a->ad_personal_name, qsizetype(strlen(a->ad_personal_name)))) : QString(),
        mailbox));
  }
}

}  // namespace

MCOPartPtr ImapPartFromBodyStructure(const mailimap_body* body) {
  WalkState state;
  return convertBody(body, {}, 0, &state);
}

std::shared_ptr<MCOMessageHeader> ImapHeaderFromEnvelope(const mailimap_envelope* env,
                                                        const QList<QPair<QByteArray, QByteArray>>& extraFields) {
  if (!env) return MCOMessageHeader::headerWithFields(extraFields);
  QList<MCOHeaderField> fields;
  if (env->env_date) fields.append({"Date", env->env_date});
  if (env->env_subject) fields.append({"Subject", env->env_subject});
  QList<MCOAddress> from, sender, replyTo, to, cc, bcc;
  struct List {
    const clist* list;
    QList<MCOAddress>* out;
  } lists[] = {
      {env->env_from ? env->env_from->frm_list : nullptr, &from},
      {env->env_sender ? env->env_sender->snd_list : nullptr, &sender},
      {env->env_reply_to ? env->env_reply_to->rt_list : nullptr, &replyTo},
      {env->env_to ? env->env_to->to_list : nullptr, &to},
      {env->env_cc ? env->env_cc->cc_list : nullptr, &cc},
      {env->env_bcc ? env->env_bcc->bcc_list : nullptr, &bcc},
  };
  // The envelope's addresses are already split: they are set as the server read them, and
  // not written out as fields only to be parsed again.
  for (const List& l : lists) addressesOf(l.list, l.out);
  bool extraInReplyTo = false;
  for (const auto& f : extraFields)
    if (f.first.trimmed().compare("In-Reply-To", Qt::CaseInsensitive) == 0) extraInReplyTo = true;
  if (env->env_in_reply_to && !extraInReplyTo) fields.append({"In-Reply-To", env->env_in_reply_to});
  if (env->env_message_id) fields.append({"Message-ID", env->env_message_id});
  for (const auto& f : extraFields) fields.append(f);

  std::shared_ptr<MCOMessageHeader> header = MCOMessageHeader::headerWithFields(fields);
  header->setFrom(from.isEmpty() ? std::nullopt : std::optional<MCOAddress>(from.first()));
  header->setSender(sender.isEmpty() ? std::nullopt : std::optional<MCOAddress>(sender.first()));
  header->setReplyTo(replyTo);
  header->setTo(to);
  header->setCc(cc);
  header->setBcc(bcc);
  return header;
}

}  // namespace skylark
