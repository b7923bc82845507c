// The program's message detail builder: IMAP messages, RFC 822 bytes, re-parses and the display
// HTML. Exchange items are built by the Exchange back end's own builder once it exists; until then
// they give no detail.
#pragma once

#include "platform/foundation/InstallKey.h"
#include "model/ModelServices.h"

namespace skylark {

class MessageDetails : public DetailBuilder {
 public:
  // Installs one as the records' detail builder unless one is installed already.
  static void installIfMissing(const InstallKey& key);

  DetailPtr initWitCore2Message(const QByteArray& data, const QString& uidl, const LightModelPtr& lm, bool eml) override;
  DetailPtr initWithMCOImapMessage(const MCOIMAPMessage& message, const FolderPtr& folder, const LightModelPtr& lm) override;
  DetailPtr initWitExMessage(const EXItem&, const LightModelPtr&) override { return nullptr; }
  bool Extend(const QByteArray& data, const LightModelPtr& lm, qint64 cryptoSign, const QStringList& mimetoRemove) override;
  QString Contentx(const std::optional<QString>& html, const QString& plain, const QList<AttachmentPtr>& attachments,
                   bool expand, const QList<AddressPtr>& replyTo, const QStringList& reference) override;
  QString ContentBase(const std::optional<QString>& html, const QString& plain) override;
  QString Contentx(const LightModelExtension& detail) override;
  QString ContentBase(const LightModelExtension& detail) override;
};

}  // namespace skylark
