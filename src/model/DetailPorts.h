// What the message detail needs of the accounts, the signatures, the plug-in host and the
// application folders: one narrow port, installed by the composition root. Until one is
// installed the named null object answers: no attachment folder, no signatures, no plug-ins.
#pragma once

#include "platform/foundation/InstallKey.h"
#include <QString>

#include <memory>
#include <optional>

#include "model/ModelServices.h"

namespace skylark {

class MCOMessageParser;

// An account's composing settings, as the reply builders read them.
struct ComposeSettings {
  qint64 textOnlyxyz = 0;  // 1 Plain Text, 0 Rich Editor, 2 Markdown
  bool useSignature = true;
  bool useSignatureReply = true;
  bool useSignatureQuickReply = true;
};

class DetailSettings {
 public:
  virtual ~DetailSettings() = default;
  // The account's attachments folder; empty when it has none.
  virtual QString attachDir(const AccountPtr& account) = 0;
  // The application's temporary folder (emptied at every start).
  virtual QString tmpDir() = 0;
  virtual ComposeSettings composeSettings(const AccountPtr& account) = 0;
  // replyMode of the account (or alias's account) owning `mail`; 0 when none does.
  virtual qint64 replyModeForMail(const QString& mail) = 0;
  // The raw signature (plain form with "<br>" line ends for a Plain Text signature account, else
  // its cleaned HTML) of the default signature of `mail` in the account; nothing when none.
  virtual std::optional<QString> defaultSignatureRaw(const AccountPtr& account, const QString& mail) = 0;
  // The plug-ins' is-encrypted answer for the parsed message; 0 without crypto plug-ins.
  virtual qint64 cryptoCode(const MCOMessageParser& parser) = 0;

  static std::shared_ptr<DetailSettings> get();  // never null
  static void install(const InstallKey& key, std::shared_ptr<DetailSettings> settings);
};

// The null object: nothing connected.
class NoDetailSettings : public DetailSettings {
 public:
  QString attachDir(const AccountPtr&) override { return {}; }
  QString tmpDir() override;  // the system's temporary folder
  ComposeSettings composeSettings(const AccountPtr&) override { return {}; }
  qint64 replyModeForMail(const QString&) override { return 0; }
  std::optional<QString> defaultSignatureRaw(const AccountPtr&, const QString&) override { return std::nullopt; }
  qint64 cryptoCode(const MCOMessageParser&) override { return 0; }
};

}  // namespace skylark
