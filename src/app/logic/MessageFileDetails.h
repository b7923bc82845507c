// The program's message detail builder for RFC 822 bytes it reads itself (a message file opened
// with the program): header, bodies, excerpt and parts come from the MIME parser, the parts'
// bytes stay in memory (nothing is written next to a store). The other sources are built by their
// back ends; here they give nothing.
#pragma once

#include "model/ModelServices.h"

namespace skylark {

class MessageFileDetails : public DetailBuilder {
 public:
  // Installs one as the records' detail builder unless one is installed already.
  static void installIfMissing();

  DetailPtr initWitCore2Message(const QByteArray& data, const QString& uidl, const LightModelPtr& lm, bool eml) override;
  DetailPtr initWithMCOImapMessage(const MCOIMAPMessage&, const FolderPtr&, const LightModelPtr&) override { return nullptr; }
  DetailPtr initWitExMessage(const EXItem&, const LightModelPtr&) override { return nullptr; }
  bool Extend(const QByteArray&, const LightModelPtr&, qint64, const QStringList&) override { return false; }
  QString Contentx(const std::optional<QString>& html, const QString& plain, const QList<AttachmentPtr>& attachments,
                   bool expand, const QList<AddressPtr>& replyTo, const QStringList& reference) override;
  QString ContentBase(const std::optional<QString>& html, const QString& plain) override;
  QString Contentx(const LightModelExtension& detail) override;
  QString ContentBase(const LightModelExtension& detail) override;
};

}  // namespace skylark
