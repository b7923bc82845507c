// The compose companion's figures, each against its anchor in the same run, offscreen:
// - start_to_form_ms: what the companion does from its start to its shown form (the account list
//   of 20 accounts read, the form built and shown), against anchor_kit_window_ms (an empty kit window
//   shown); book_ready_ms: from the start until the address book of 10,000 contacts in 100 groups
//   is read on its worker and suggests;
// - suggest_100k_us: one keystroke's match over 100,000 addresses (at most fifty rows, highest
//   ranks first), against anchor_scan_us, a plain scan of the same lower-cased mails for the same
//   text;
// - send_5mb_to_ok_ms: Send on a form holding a 5-MB file to the program's "ok" over its channel
//   (the program's side decodes the command and takes the file from the request folder), against
//   anchor_copy_5mb_ms, a QFile::copy of the same file.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

#include "BenchShown.h"
#include "BenchStats.h"
#include "ComposeForm.h"
#include "ComposeStart.h"
#include "app/logic/ComposerCommands.h"
#include "app/logic/ExtensionChannel.h"
#include "model/LightModel.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KWindow.h"
#include "platform/foundation/PropertyList.h"
#include "shared/extension_data/ExtensionClient.h"
#include "shared/extension_data/ExtensionSuggestions.h"
#include "shared/extension_data/ExtensionUtilities.h"

using namespace skylark;
using namespace skylark::bench;

namespace {

double ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }
bool pumpUntil(const std::function<bool()>& done) { return MainQueue::shared()->pumpUntil(done, std::chrono::seconds(30)); }


// The exchange folder as the program writes it: 20 accounts with two aliases each, and 10,000
// contacts in 100 groups.
bool writeExchange(const QString& folder) {
  QVariantList accounts;
  for (int i = 0; i < 20; ++i) {
    ExtensionAccount a;
    a.mail = QStringLiteral("user%1@example%1.org").arg(i);
    a.name = QStringLiteral("User %1").arg(i);
    a.enabled = true;
    a.type = i % 3;
    for (int n = 0; n < 2; ++n) {
      ExtensionAlias alias;
      alias.mail = QStringLiteral("alias%1.%2@example%1.org").arg(i).arg(n);
      alias.account = a.mail;
      a.aliases.append(alias);
    }
    accounts.append(a.dictionary());
  }
  QVariantList addresses, groups;
  QList<ExtensionAddress> book;
  for (int i = 0; i < 10000; ++i) {
    ExtensionAddress a;
    a.mail = QStringLiteral("person.%1@company%2.example").arg(i).arg(i % 50);
    a.firstName = QStringLiteral("First%1").arg(i % 700);
    a.lastName = QStringLiteral("Last%1").arg(i % 900);
    a.company = QStringLiteral("Company %1").arg(i % 50);
    a.rank = i % 100;
    addresses.append(a.dictionary());
    book.append(a);
  }
  for (int g = 0; g < 100; ++g) {
    ExtensionGroup group;
    group.idx = QString::number(g);
    group.name = QStringLiteral("Group %1").arg(g);
    group.addresses = book.mid(g * 20, 20);
    groups.append(group.dictionary());
  }
  const QString contacts = folder + QLatin1Char('/') + ExtensionUtilities::kContactsFolder;
  QDir().mkpath(contacts);
  return PropertyList::writeFile(folder + QLatin1Char('/') + ExtensionUtilities::kAccountsFile, accounts).ok() &&
         PropertyList::writeFile(contacts + QLatin1Char('/') + ExtensionUtilities::kAddressesFile, addresses).ok() &&
         PropertyList::writeFile(contacts + QLatin1Char('/') + ExtensionUtilities::kGroupsFile, groups).ok();
}

void suggestions() {
  ExtensionReaders::AddressBook book;
  book.addresses.reserve(100000);
  for (int i = 0; i < 100000; ++i) {
    ExtensionAddress a;
    a.mail = QStringLiteral("Person.%1@Example%2.org").arg(i).arg(i % 97);
    a.firstName = QStringLiteral("First%1").arg(i % 5000);
    a.lastName = QStringLiteral("Last%1").arg(i % 7000);
    a.rank = i % 1000;
    book.addresses.append(a);
  }
  QStringList lowered;
  lowered.reserve(book.addresses.size());
  for (const ExtensionAddress& a : book.addresses) lowered.append(a.mail.toLower());
  const ExtensionSuggestions suggestions(book);
  // A text few addresses hold, so the match walks the whole book as the scan does.
  const QStringList queries{QStringLiteral("person.9999"), QStringLiteral("example96.org"), QStringLiteral("zz")};
  std::vector<double> scan, match;
  qsizetype sink = 0;
  for (int r = 0; r < 21; ++r) {
    for (const QString& q : queries) {
      QElapsedTimer t;
      t.start();
      qsizetype found = 0;
      const QString lower = q.toLower();
      for (const QString& m : lowered)
        if (m.contains(lower)) ++found;
      scan.push_back(double(t.nsecsElapsed()) / 1e3);
      t.restart();
      sink += suggestions.match(q).size() + found;
      match.push_back(double(t.nsecsElapsed()) / 1e3);
    }
  }
  std::printf("anchor_scan_us: %.1f\n", median(scan));
  std::printf("suggest_100k_us: %.1f\n", median(match));
  std::printf("suggest_ratio: %.2f\n", median(match) / median(scan));
  std::printf("(rows seen: %lld)\n", static_cast<long long>(sink));
}

}  // namespace

int main(int argc, char** argv) {
  // Offscreen unless told otherwise: QT_QPA_PLATFORM=xcb measures both windows on a window system.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  const QString folder = dir.filePath(QStringLiteral("SharedData"));
  QDir().mkpath(folder);
  if (!writeExchange(folder)) return 1;
  const QString report = dir.filePath(QStringLiteral("report.pdf"));
  {
    QFile f(report);
    if (!f.open(QIODevice::WriteOnly)) return 1;
    QByteArray block(1 << 20, 'r');
    for (int m = 0; m < 5; ++m) f.write(block);
  }

  std::vector<double> anchorWindow, start, ready;
  for (int r = 0; r < 9; ++r) {
    QElapsedTimer t;
    t.start();
    {
      KWindow empty(QRectF(0, 0, 600, 400));
      empty.show();
      serveUntil([&] { return exposed(empty); });
      QApplication::processEvents();
      anchorWindow.push_back(ms(t));
    }
    // What the closed window leaves to do is done before the next time starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    t.restart();
    {
      ComposeForm form(ComposeStart::read(folder, {}, "A line of text.\n"), {});
      form.show();
      serveUntil([&] { return exposed(form); });
      QApplication::processEvents();
      start.push_back(ms(t));
      if (form.from()->count() != 60) return 2;
      form.loadAddressBook([folder] { return ExtensionReaders::AddressesAndGroups(folder); });
      pumpUntil([&] { return form.addressBookLoaded(); });
      ready.push_back(ms(t));
    }
  }
  std::printf("anchor_kit_window_ms: %.3f\n", median(anchorWindow));
  std::printf("start_to_form_ms: %.3f\n", median(start));
  std::printf("start_ratio: %.2f\n", median(start) / median(anchorWindow));
  std::printf("book_ready_ms: %.3f\n", median(ready));

  suggestions();

  // The program's channel, taking a "send" as the program does before its answer: the command
  // decoded and its files taken from their request folder.
  const QString secret = ExtensionChannel::loadOrCreateSecret(folder);
  const QString channelName = QStringLiteral("skylark-bench-compose-%1").arg(QCoreApplication::applicationPid());
  ExtensionChannel channel(channelName, secret);
  ComposerCommands::Hooks hooks;
  hooks.shareFolder = folder + QStringLiteral("/Share");
  const auto commands = std::make_shared<ComposerCommands>(hooks);
  channel.setHandler([commands](const QString& url, const ExtensionChannel::Reply& reply) {
    const LightModelPtr message = LightModel::initVoidExtended();
    const QStringList dropped =
        commands->FillFromExtensionMessage(message, ExtensionMessage::ExtensionMessageWithUrl(url), CommandOrigin::Extension);
    reply(dropped.isEmpty(), dropped.isEmpty() ? QStringLiteral("<1@example.org>") : dropped.join(u' '));
  });
  if (!channel.listen().ok()) return 3;
  std::vector<double> anchorCopy, send;
  for (int r = 0; r < 9; ++r) {
    const QString copy = dir.filePath(QStringLiteral("copy%1.pdf").arg(r));
    QElapsedTimer t;
    t.start();
    QFile::copy(report, copy);
    anchorCopy.push_back(ms(t));
    QFile::remove(copy);

    ComposeForm::Ports ports;
    ports.send = [&](const QString& url) { return ExtensionClient::send(channelName, secret, url); };
    ComposeForm form(ComposeStart::read(folder, {report}, {}), ports);
    form.show();
    pumpUntil([&] { return form.isVisible(); });
    form.to()->setText(QStringLiteral("someone@example.org"));
    form.subject()->setText(QStringLiteral("The report"));
    bool sent = false;
    QObject::connect(&form, &ComposeForm::finished, [&](bool ok) { sent = ok; });
    t.restart();
    form.send();
    if (!pumpUntil([&] { return sent; })) {
      std::fprintf(stderr, "not sent: %s\n", qPrintable(form.status()->text()));
      return 4;
    }
    send.push_back(ms(t));
  }
  std::printf("anchor_copy_5mb_ms: %.3f\n", median(anchorCopy));
  std::printf("send_5mb_to_ok_ms: %.3f\n", median(send));
  std::printf("send_5mb_limit_ms: %.3f\n", 3 * median(anchorCopy) + 100);
  return 0;
}
