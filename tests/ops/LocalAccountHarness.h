// A local account of the tests over its own store, no server: opened as a start opens it (the
// store, the message index, the six folders), closed and opened again as a new start does.
#pragma once

#include <gtest/gtest.h>

#include "support/InstallKeyForTesting.h"

#include <chrono>
#include <future>

#include "backends/pop_local/LocalAccount.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "model/MessageDetails.h"
#include "store/MessageIntake.h"

namespace skylark::testing {

// The record builder the program installs at start, for the harness's length.
struct ScopedDetails {
  ModelServices saved = ModelServices::get();
  ScopedDetails() {
    ModelServices s = saved;
    s.details = std::make_shared<MessageDetails>();
    ModelServices::install(installKeyForTesting(), s);
  }
  ~ScopedDetails() { ModelServices::install(installKeyForTesting(), saved); }
};

// A message of its own subject ("tag n") and Message-ID.
inline QByteArray localMessage(const QString& tag, int n) {
  return QStringLiteral("From: Sender <sender@example.org>\r\nTo: Someone <someone@example.org>\r\n"
                        "Date: Mon, 3 Jun 2024 10:%1:00 +0200\r\nSubject: %2 %3\r\nMessage-ID: <%2.%3@example.org>\r\n"
                        "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nHello %3.\r\n")
      .arg(n % 60, 2, 10, QLatin1Char('0'))
      .arg(tag)
      .arg(n)
      .toUtf8();
}

struct LocalAccountHarness {
  ScopedDetails details;
  ProviderPtr provider;
  qint64 rowid = 7;
  std::shared_ptr<LocalAccount> account;

  explicit LocalAccountHarness(const QString& name = QStringLiteral("archive"), qint64 row = 7) : rowid(row) {
    provider = ProviderModel::init();
    provider->setKeyProvider(300);
    provider->setMail(name + QStringLiteral("@offline.skylark"));
  }
  ~LocalAccountHarness() { close(); }

  bool open() {
    account = std::make_shared<LocalAccount>(std::make_shared<PopNeighbours>());
    account->setProvider(provider);
    account->setRowid(rowid);
    account->updateSettings([](AccountSettings& s) { s.typex = 3; });
    if (!account->CreateAccount()) return false;
    std::promise<void> loaded;
    account->LoadAccount(false, [&loaded] { loaded.set_value(); });
    if (loaded.get_future().wait_for(std::chrono::seconds(60)) != std::future_status::ready || !account->storeOpen()) return false;
    account->UpdateAccFolders();
    return account->GetStandardFolder(kFolderInbox) != nullptr;
  }
  bool reopen() {
    close();
    return open();
  }
  void close() {
    if (!account) return;
    account->flushDeletions();
    EXPECT_TRUE(account->CloseDb().ok());
    account.reset();
  }
  FolderPtr inbox() const { return account->GetStandardFolder(kFolderInbox); }
  FolderPtr trash() const { return account->GetStandardFolder(kFolderTrash); }
  // `count` messages "tag 1" … stored in the folder; the records the store inserted.
  QList<LightModelPtr> store(const FolderPtr& folder, const QString& tag, int count) {
    QList<LightModelPtr> records;
    for (int n = 1; n <= count; ++n) records << LightModel::initWitCore2Message(localMessage(tag, n), QString(), account);
    return account->messages()->intake().AddMessagesDb(records, folder, true).inserted;
  }
  // The folders a record is in, by name, sorted.
  static std::string in(const LightModelPtr& m) {
    QStringList out;
    for (const FolderPtr& f : m->Folders())
      if (f) out << f->name();
    out.sort();
    return out.join(QStringLiteral(", ")).toStdString();
  }
};

}  // namespace skylark::testing
