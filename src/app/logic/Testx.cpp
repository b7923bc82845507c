// The developer test actions over the controller, the account registry and the sessions of the
// connection layer.
#include "app/logic/Testx.h"

#include <QFile>

#include <cstdio>

#include "platform/foundation/ErrorReport.h"
#include "accounts/AccountsController.h"
#include "accounts/CTCoreAccountPop.h"
#include "accounts/CTCoreAccountSmtp.h"
#include "accounts/NewMailNotifier.h"
#include "accounts/ProviderModel.h"
#include "accounts/SLOperation.h"
#include "accounts/SLQueue.h"
#include "app/logic/LogicCore.h"
#include "backends/imap/ImapPoolOperation.h"
#include "core/Const.h"
#include "core/HtmlText.h"
#include "core/Localized.h"
#include "core/LogController.h"
#include "core/LogSink.h"
#include "model/LightModel.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/mail/ConnectionLogger.h"
#include "platform/mail/MCOAddress.h"
#include "platform/mail/MCOIMAPSession.h"
#include "platform/mail/MCOMessageBuilder.h"
#include "platform/mail/MCOMessageHeader.h"

namespace skylark {

namespace {

// One connection of the connection layer for a server that is no account of the registry:
// a throw-away account record carrying the test server's settings, its password only cached.
AccountModelPtr throwAwayAccount(const ProviderPtr& provider) {
  return AccountModel::AccountWithCreateUserWithProvider(provider);
}

// Each refusal made through this helper carries the same domain and code, so only the text tells
// one from another.
Error harnessError(const QString& text) { return Error(kSkylarkErrorDomain, 30000, text); }

}  // namespace

// Hosts, user names, the address and the link are trimmed, while the passwords are taken exactly
// as stored, since a space may belong to them. The actions call this on each run, so a changed
// setting counts from the next run on.
TestSettings TestSettings::read(const UserDefaults& d) {
  TestSettings s;
  s.supportAddress = d.stringValue(kSupportAddress).trimmed();
  s.smtpHost = d.stringValue(kSmtpHost).trimmed();
  s.smtpPort = d.integerValue(kSmtpPort, 25);
  s.smtpUser = d.stringValue(kSmtpUser).trimmed();
  s.smtpPassword = d.stringValue(kSmtpPassword);
  s.link = d.stringValue(kLink).trimmed();
  s.popHost = d.stringValue(kPopHost).trimmed();
  s.popPort = d.integerValue(kPopPort, 110);
  s.popUser = d.stringValue(kPopUser).trimmed();
  s.popPassword = d.stringValue(kPopPassword);
  return s;
}

bool Testx::enabled() { return Const::sharedConst().testbtn(); }

Error Testx::off() { return harnessError(QStringLiteral("The developer tests are switched off")); }

// Keeps one instance for as long as the controller stays the same. The mutex covers both the
// comparison and the replacement, so two threads cannot each make their own.
std::shared_ptr<Testx> Testx::sharedTestx() {
  if (!enabled()) return nullptr;
  static std::mutex mutex;
  static std::shared_ptr<Testx> shared;
  std::lock_guard lock(mutex);
  const auto logic = std::dynamic_pointer_cast<LogicCore>(Logic::sharedLogic());
  if (!logic) return nullptr;
  // logic_ is a weak pointer: once its controller is gone, lock() gives null, which differs from
  // the live one, and a new instance is made. A caller still holding the old instance keeps it
  // through its shared pointer.
  if (!shared || shared->logic_.lock() != logic) shared = std::make_shared<Testx>(logic, UserDefaults::standard());
  return shared;
}

// Without a controller, a list or a selected message this returns success and shows nothing, so an
// empty error does not prove that an alert appeared.
Error Testx::TestNotify() {
  if (!enabled()) return off();
  const auto logic = logic_.lock();
  const auto list = logic ? logic->messageLayoutControllerx() : nullptr;
  if (!list) return {};
  const QList<LightModelPtr> selected = list->GetSelectedMessages();
  if (selected.isEmpty() || !selected.last()) return {};
  const LightModelPtr message = selected.last();
  if (const auto account = std::dynamic_pointer_cast<AccountModel>(message->acc()))
    NewMailNotifier::Notify(account, message);
  return {};
}

// Returns before the file is even chosen. Its result covers only the switch; a file that cannot be
// read is logged, and a failed append is reported from the background job.
Error Testx::TestEml() {
  if (!enabled()) return off();
  const auto logic = logic_.lock();
  const auto dialogs = logic ? logic->ports().dialogs : nullptr;
  if (!dialogs) return {};
  // The queued steps capture no `this`, so this object may be gone before the panel closes, and
  // the weak pointer lets the controller go too. The settings store is passed as a plain pointer
  // and has to outlive the queued work.
  std::weak_ptr<LogicCore> weak = logic_;
  UserDefaults* defaults = &defaults_;
  MainQueue::shared()->async([dialogs, weak, defaults] {
    const QStringList chosen = dialogs->openFiles(L("Choose Eml"), QString(), false);
    if (chosen.isEmpty()) return;
    const QString path = chosen.first();
    ConcurrentQueue::global(QueuePriority::Background)->async([weak, defaults, path] {
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly)) {
        SystemLog(kLogWordError, QStringLiteral("TestEml cannot read %1 %2").arg(path, file.errorString()));
        return;
      }
      const QByteArray data = file.readAll();
      ConcurrentQueue::global(QueuePriority::Background)->async([weak, defaults, data] {
        // A temporary Testx runs the append, which waits for the server and therefore belongs on
        // this background queue. If the controller has gone by now, the data is dropped without a
        // report.
        if (weak.lock()) reportError(Testx(weak, *defaults).TestEml(data), QStringLiteral("the test message"));
      });
    });
  });
  return {};
}

Error Testx::TestEml(const QByteArray& data) {
  if (!enabled()) return off();
  const QString support = TestSettings::read(defaults_).supportAddress;
  const auto logic = logic_.lock();
  const auto registry = logic ? logic->accounts() : nullptr;
  // An empty support address is never looked up, so it cannot match an account that has no
  // address.
  const AccountModelPtr account = registry && !support.isEmpty() ? registry->GetModelForMail(support) : nullptr;
  const auto pool = account ? account->connQueue() : nullptr;
  // pool is non-null only when account is, so testing it first makes the isImap() call valid. A
  // missing controller, an unset address and an account of another kind all end in this same
  // error.
  if (!pool || !account->isImap()) return harnessError(QStringLiteral("No IMAP account has the support address"));
  // Written by the operation through a reference, which works because the call below waits for it.
  // The server's answer travels this way because the operation itself reports no error to the
  // pool.
  Error appended;
  auto op = MakeImapOperation(kOpFetchRfc, 0, [&](MCOIMAPSession& s) -> std::optional<Error> {
    uint32_t uid = 0;
    appended = s.appendMessage(QStringLiteral("INBOX"), data, 0, &uid);
    // An append that may have happened is not repeated.
    return std::nullopt;
  });
  const Error ran = pool->slBlockingOperationWith(op);
  // The pool's own failure comes first: if the operation never ran, appended is still blank and
  // would read as success.
  const Error e = ran.ok() ? appended : ran;
  if (!e.ok()) SystemLog(kLogWordError, QStringLiteral("error append from %1 %2").arg(account->mail(), e.description));
  return e;
}

// Builds a provider from the settings alone, so the check needs no registered account. The POP
// user serves both as the mail address and as the log-in name.
Error Testx::TestPop2() {
  if (!enabled()) return off();
  const TestSettings s = TestSettings::read(defaults_);
  if (s.popHost.isEmpty()) return harnessError(QStringLiteral("No POP test server is set"));
  auto provider = ProviderModel::init();
  provider->setKeyProvider(kProviderPop);
  provider->setMail(s.popUser);
  provider->setRUser(s.popUser);
  provider->setRServer(s.popHost);
  provider->setRPort(s.popPort);
  provider->setRTls(1);
  provider->setCertificate(true);
  provider->setRPswd(s.popPassword);
  const auto connection =
      std::dynamic_pointer_cast<CTCoreAccountPop>(CTCoreAccountBase::AccountWithAccount(throwAwayAccount(provider), 0, 30, QStringLiteral("Test")));
  // The cast gives null when the factory returns nothing or a connection of another type, so the
  // calls below can rely on a POP connection.
  if (!connection) return harnessError(QStringLiteral("No POP connection"));
  // Protocol data is logged as it goes, but never what carries the credentials.
  connection->setConnectionLogger([](void*, int type, const QByteArray& data) {
    SystemLog(kLogWordDebug, QStringLiteral("test data: %1")
                                 .arg(type == ConnectionLogTypeSentPrivate ? QStringLiteral("(credentials)")
                                                                           : QString::fromUtf8(data)));
  });
  // The logger is set before this call so that the exchange is logged from its beginning.
  const Error e = connection->checkAccount();
  if (!e.ok()) SystemLog(kLogWordError, QStringLiteral("checkAccountOperation %1").arg(e.description));
  else SystemLog(kLogWordDebug, QStringLiteral("checkAccountOperation GOOD"));
  // Reached after a failed check as well; e already holds the result, so disconnecting does not
  // change what is returned.
  connection->disconnect();
  // Logged whatever the outcome: only the GOOD line marks a check that passed.
  SystemLog(kLogWordDebug, QStringLiteral("checkAccountOperation FINE"));
  return e;
}

// An empty result is the sign of failure, with the reason in `error` when the caller passed one.
QByteArray TestXpp::testMessage(const TestSettings& s, Error* error) {
  MCOMessageBuilder builder;
  builder.header()->setFrom(MCOAddress::addressWithDisplayName(QStringLiteral("quill"), s.smtpUser));
  builder.header()->setTo({MCOAddress::addressWithDisplayName(QStringLiteral("quill2"), s.supportAddress)});
  builder.header()->setSubject(QStringLiteral("gfrdciao"));
  // The link goes inside a quoted attribute, so it is escaped: a double quote in it would
  // otherwise end the href early.
  const QString link = s.link.isEmpty() ? QStringLiteral("Skylark")
                                        : QStringLiteral("<a href=\"%1\">Skylark</a>").arg(s.link.toHtmlEscaped());
  builder.setHTMLBody(QStringLiteral("<b>ciao</b> ") + link);
  return builder.data(error);
}

// Goes from settings to connection, check, message and send, and stops at the first step that
// fails. The host, the user and the support address are required; the password may be empty.
Error TestXpp::TestSmtp() {
  if (!Testx::enabled()) return Testx::off();
  const TestSettings s = TestSettings::read(defaults_);
  if (s.smtpHost.isEmpty() || s.smtpUser.isEmpty() || s.supportAddress.isEmpty())
    return harnessError(QStringLiteral("No SMTP test server, account or support address is set"));
  auto provider = ProviderModel::init();
  provider->setKeyProvider(kProviderGenericImap);
  provider->setMail(s.smtpUser);
  provider->setSUser(s.smtpUser);
  provider->setSServer(s.smtpHost);
  provider->setSPort(s.smtpPort);
  provider->setSTls(1);
  // Authentication follows from the password: an empty one turns it off, so a test server without
  // log-ins can be used.
  provider->setSAuth(!s.smtpPassword.isEmpty());
  provider->setCertificate(true);
  provider->setSPswd(s.smtpPassword);
  const auto connection = std::dynamic_pointer_cast<CTCoreAccountSmtp>(
      CTCoreAccountBase::SmtpAccountWithAccount(throwAwayAccount(provider), provider, 0, 30, QStringLiteral("Test")));
  if (!connection) return harnessError(QStringLiteral("No SMTP connection"));
  if (Error e = connection->checkAccount(); !e.ok()) {
    SystemLog(kLogWordError, e.description);
    return e;
  }
  Error built;
  const QByteArray data = testMessage(s, &built);
  // Success is judged by the data, not by the error object, and nothing is sent when the message
  // could not be built.
  if (data.isEmpty()) {
    LogController::sharedcontroller().PostError(built);
    return built;
  }
  const Error sent = connection->sendMessage(data);
  // Disconnects before the result is looked at, so a failed send closes the connection just as a
  // good one does.
  connection->disconnect();
  if (!sent.ok()) {
    LogController::sharedcontroller().PostError(sent);
    return sent;
  }
  SystemLog(kLogWordDebug, QStringLiteral("SUCCESS"));
  return {};
}

QString TestXpp::Test() {
  const QString flat = quill::flattenHtml(QStringLiteral(
      "<blockquote>The time has come, the Walrus said, to speak of many things.</blockquote>"));
  // The UTF-8 copy is a temporary that lasts until the end of this statement, long enough for
  // printf to read it.
  std::printf("\n -- test       -- [%s]", flat.toUtf8().constData());
  // The text ends without a newline, so a buffered stdout could hold it back; the flush makes it
  // appear at once.
  std::fflush(stdout);
  return flat;
}

}  // namespace skylark
