// What the body, raw-source and attachment fetches of an IMAP account ask of the account beyond
// the sync's view of it, and whom they tell about a stored body or attachment list. Every call
// has a plain default, so the fetches run headless and tests record what they were told.
#pragma once

#include <QList>

#include "model/LightModel.h"

namespace skylark {

class MCOMessageParser;

class ImapContentHooks {
 public:
  virtual ~ImapContentHooks() = default;

  // The account writes every attachment as soon as a body arrives (else only inline parts).
  virtual bool downloadAttachments() const { return false; }
  // The crypto plug-ins' look at a downloaded message (encrypted or signed).
  virtual void UpdateCrypto(const LightModelPtr& /*message*/, const MCOMessageParser& /*parser*/) {}
  // "reloadBodyMessage" and "reloadAttachMessage".
  virtual void ReloadMessagesBody(const QList<LightModelPtr>& /*messages*/) {}
  virtual void ReloadMessagesAttachment(const QList<LightModelPtr>& /*messages*/) {}
};

}  // namespace skylark
