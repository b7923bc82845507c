// The message detail's settings port over the accounts and the application folders: attachment
// folders, composing settings, reply modes, default signatures and the temporary folder. No
// crypto plug-ins exist on this system, so every message is plain to it.
#pragma once

#include <memory>

#include "model/DetailPorts.h"

namespace skylark {

class LogicCore;

class AccountDetailSettings : public DetailSettings {
 public:
  explicit AccountDetailSettings(std::weak_ptr<LogicCore> logic) : logic_(std::move(logic)) {}
  QString attachDir(const AccountPtr& account) override;
  QString tmpDir() override;
  ComposeSettings composeSettings(const AccountPtr& account) override;
  qint64 replyModeForMail(const QString& mail) override;
  std::optional<QString> defaultSignatureRaw(const AccountPtr& account, const QString& mail) override;
  qint64 cryptoCode(const MCOMessageParser&) override { return 0; }

 private:
  std::weak_ptr<LogicCore> logic_;
};

}  // namespace skylark
