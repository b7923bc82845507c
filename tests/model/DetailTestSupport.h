// Helpers of the message detail tests: settings with private folders, preferences that can be
// set, and messages written as text.
#pragma once

#include "support/InstallKeyForTesting.h"
#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QString>
#include <QTemporaryDir>

#include "model/DetailPorts.h"
#include "model/ModelServices.h"

namespace skylark::testing {

// Swaps the installed detail settings and preferences for test doubles while a ScopedDetailPorts
// lives. A test changes the public fields through its settings and prefs pointers, and code that
// asks the installed ports sees the new values at once. Folders sit under a temporary directory
// that goes away with its settings object.
class TestDetailSettings : public DetailSettings {
 public:
  QTemporaryDir root;
  ComposeSettings compose;
  qint64 replyMode = 0;
  std::optional<QString> signature;
  // Only names a folder below root; nothing here creates it.
  QString attachDir(const AccountPtr&) override { return root.path() + QStringLiteral("/attach"); }
  QString tmpDir() override { return root.path() + QStringLiteral("/tmp"); }
  ComposeSettings composeSettings(const AccountPtr&) override { return compose; }
  qint64 replyModeForMail(const QString&) override { return replyMode; }
  std::optional<QString> defaultSignatureRaw(const AccountPtr&, const QString&) override { return signature; }
  qint64 cryptoCode(const MCOMessageParser&) override { return 0; }
  // Every file below the root, relative to it.
  QStringList files() const {
    QStringList out;
    // Hidden and System are needed for dot files and, on Unix, broken links to be listed too.
    QDirIterator it(root.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(root.path()).relativeFilePath(it.next());
    // The iterator promises no order, so sorting lets a test compare against a fixed list.
    out.sort();
    return out;
  }
};

class TestPreferences : public ModelPreferences {
 public:
  bool senderDate = false, expandedQuote = false, extendedRecipients = false, signatureDown = false;
  bool PrefUseSenderdate() const override { return senderDate; }
  bool PrefUseExpandedQuote() const override { return expandedQuote; }
  bool PrefUseExtendedRecipients() const override { return extendedRecipients; }
  bool PrefUseSignatureDown() const override { return signatureDown; }
};

struct ScopedDetailPorts {
  std::shared_ptr<TestDetailSettings> settings = std::make_shared<TestDetailSettings>();
  std::shared_ptr<TestPreferences> prefs = std::make_shared<TestPreferences>();
  // Initialised before the constructor body runs, so it holds the services as they were before the
  // swap.
  ModelServices saved = ModelServices::get();
  ScopedDetailPorts() {
    DetailSettings::install(skylark::testing::installKeyForTesting(), settings);
    // Starts from a copy, so the services other than preferences stay as they were.
    ModelServices s = saved;
    s.preferences = prefs;
    ModelServices::install(skylark::testing::installKeyForTesting(), s);
  }
  ~ScopedDetailPorts() {
    // Leaves no detail settings installed, whereas the model services return to their saved state.
    DetailSettings::install(skylark::testing::installKeyForTesting(), nullptr);
    ModelServices::install(skylark::testing::installKeyForTesting(), saved);
  }
};

// A message of header lines and a body; "\n" becomes CRLF.
inline QByteArray mailText(const QString& text) {
  QByteArray out = text.toUtf8();
  // Expects bare "\n" in the input: a "\r\n" already there would become "\r\r\n".
  out.replace("\n", "\r\n");
  return out;
}

}  // namespace skylark::testing
