// The composer's header with many recipients: 500 addresses set into a bare token field and laid
// out (the anchor), the filling of a reply to all whose message has 500 recipients until the
// header is laid out, and how many layouts twenty caret blinks in the Subject cause.
#include "BenchStats.h"

#include "accounts/AccountModel.h"
#include "accounts/ProviderModel.h"
#include "composer/ComposerController.h"
#include "composer/view/DocFieldsView.h"
#include "model/AddressModel.h"
#include "platform/ui/KTokenField.h"
#include "send/ReplyRules.h"

#include <QApplication>
#include <QLineEdit>

#include <chrono>
#include <cstdio>

using namespace skylark;
using namespace skylark::bench;

namespace {

using Wall = std::chrono::steady_clock;
double msSince(Wall::time_point t) { return std::chrono::duration<double, std::milli>(Wall::now() - t).count(); }

constexpr int kCount = 500;

QStringList addresses() {
  QStringList out;
  for (int i = 0; i < kCount; ++i) out << QStringLiteral("Jane Doe %1 <jane%1@example.org>").arg(i);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // Widgets without a display, as the other benchmarks run.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QStringList list = addresses();
  const QString text = list.join(QStringLiteral(", "));

  std::vector<double> bare;
  for (int round = 0; round < 10; ++round) {
    KTokenField field;
    field.resize(700, 120);
    field.setTokenizer([](const QString& t) {
      QList<KToken> out;
      for (const MCOAddress& a : MCOAddress::addressesWithRFC822String(t.toUtf8())) out << KToken::ofAddress(a.displayName(), a.mailbox());
      return out;
    });
    field.show();
    QCoreApplication::processEvents();
    const auto start = Wall::now();
    field.setText(text);
    QCoreApplication::processEvents();
    bare.push_back(msSince(start));
    if (field.tokens().size() != kCount || field.tokenRect(kCount - 1).isNull()) std::fprintf(stderr, "the bare field is not laid out\n");
  }

  // The message answered: 500 recipients in To, the user among them.
  auto account = AccountModel::create(AccountKind::Base);
  auto provider = ProviderModel::init();
  provider->setMail(QStringLiteral("me@example.org"));
  provider->setKeyProvider(1);
  account->setProvider(provider);
  ComposerSource source;
  source.subject = QStringLiteral("Plans");
  source.lists.sender = AddressModel::initWithMailName(QStringLiteral("boss@example.org"), QStringLiteral("Boss"));
  for (int i = 0; i < kCount; ++i)
    source.lists.to << AddressModel::initWithMailName(QStringLiteral("jane%1@example.org").arg(i), QStringLiteral("Jane Doe %1").arg(i));
  source.lists.to << AddressModel::initWithMailName(QStringLiteral("me@example.org"), QString());
  const auto identity = AccountNameMail::AccountNameMailForObj(account);

  std::vector<double> fill;
  int blinkLayouts = 0;
  for (int round = 0; round < 10; ++round) {
    QWidget window;
    window.resize(720, 560);
    auto* header = new DocFieldsView(&window);
    header->setGeometry(0, 0, 720, 190);
    window.show();
    QCoreApplication::processEvents();
    const auto start = Wall::now();
    HeaderLoad load;
    load.type = composer_type::kReplyAll;
    load.canReplyAll = true;
    load.subject = reply_rules::SubjectFor(load.type, source.subject);
    ComposerController::recipientsFor(load.type, source, identity, &load.to, &load.cc, &load.bcc, &load.openCcBcc);
    header->fill(load);
    QCoreApplication::processEvents();
    fill.push_back(msSince(start));
    if (header->to()->tokens().size() != kCount + 1) std::fprintf(stderr, "the reply goes to %d\n", int(header->to()->tokens().size()));

    // Twenty blinks of the caret in the Subject: each repaints the field and the header behind it.
    header->setEditable(true);
    header->subject()->setFocus();
    QCoreApplication::processEvents();
    const int before = header->layoutCount();
    for (int blink = 0; blink < 20; ++blink) {
      header->subject()->repaint();
      header->repaint();
      QCoreApplication::processEvents();
    }
    blinkLayouts = std::max(blinkLayouts, header->layoutCount() - before);
  }

  const double anchor = median(bare);
  std::printf("tokens_500_set_ms: %.2f (anchor)\n", anchor);
  std::printf("reply_all_500_fill_ms: %.2f (limit 1.3 x tokens_500_set_ms + 5 = %.2f)\n", median(fill), 1.3 * anchor + 5);
  std::printf("caret_blink_layouts: %d (limit 0)\n", blinkLayouts);
  return 0;
}
