/*
 * Connects the scripting service to the rest of the program. listen() fills the service's ports
 * with closures over the hand-over, the dialogs and the accounts' world, then starts it. The
 * confirm port puts a message to the user as the alert confirmation() builds, while the send and
 * compose ports convert it with scripted() and pass it on with its completion callback. The static
 * functions use no state of the object, so they work without a running service.
 */
#include "app/services/ScriptingBus.h"

#include <QUrl>

#include "core/Localized.h"

namespace skylark {
namespace {

QString escaped(const QString& text) { return text.toHtmlEscaped(); }

QString recipients(const QList<BusRecipient>& list) {
  QStringList shown;
  // The two-argument arg() fills both places in one pass, so a name that itself contains %2 is
  // left as it is.
  for (const auto& r : list) shown << (r.name.isEmpty() ? r.address : QStringLiteral("%1 <%2>").arg(r.name, r.address));
  return shown.join(QStringLiteral(", "));
}

QList<ScriptedRecipient> converted(const QList<BusRecipient>& list) {
  QList<ScriptedRecipient> out;
  for (const auto& r : list) out.append({r.address, r.name});
  return out;
}

// Empty text becomes nullopt, so scripted() hands over a field without text as absent rather than
// as set to nothing.
std::optional<QString> given(const QString& text) { return text.isEmpty() ? std::nullopt : std::optional<QString>(text); }

}  // namespace

ScriptingBus::ScriptingBus(Ports ports) : ports_(std::move(ports)) {}
ScriptingBus::~ScriptingBus() = default;

QString ScriptingBus::messageUrl(const QString& messageId) {
  // With or without angle brackets the same link results: a@b and <a@b> both give
  // message:%3Ca%40b%3E. A blank id gives an empty string.
  QString id = messageId.trimmed();
  if (id.isEmpty()) return {};
  if (!id.startsWith(QLatin1Char('<'))) id = QLatin1Char('<') + id + QLatin1Char('>');
  return QStringLiteral("message:") + QString::fromLatin1(QUrl::toPercentEncoding(id));
}

ScriptedMessage ScriptingBus::scripted(const BusMessage& m) {
  ScriptedMessage s;
  s.subject = given(m.subject);
  s.sender = given(m.sender);
  s.contents = given(m.content);
  s.htmlContents = given(m.htmlContent);
  s.signature = given(m.signature);
  s.to = converted(m.to);
  s.cc = converted(m.cc);
  s.bcc = converted(m.bcc);
  s.attachments = m.attachments;
  return s;
}

AlertSpec ScriptingBus::confirmation(const BusMessage& m, const QList<BusAttachment>& files, const QString& account) {
  AlertSpec a;
  a.messageText = L("Another program wants to send a message");
  // Everything here comes from the other program, so all of it is escaped: the text is shown as
  // rich text only for its line breaks.
  QStringList lines;
  lines << L("Account: %1").arg(escaped(account));
  if (!m.to.isEmpty()) lines << L("To: %1").arg(escaped(recipients(m.to)));
  if (!m.cc.isEmpty()) lines << L("Cc: %1").arg(escaped(recipients(m.cc)));
  if (!m.bcc.isEmpty()) lines << L("Bcc: %1").arg(escaped(recipients(m.bcc)));
  lines << L("Subject: %1").arg(escaped(m.subject.isEmpty() ? L("(no subject)") : m.subject));
  for (const auto& f : files) {
    if (f.refused.isEmpty())
      lines << L("Attachment: %1 (%2 bytes)").arg(escaped(f.path), QString::number(f.size));
    else
      lines << L("Not attached: %1 — %2").arg(escaped(f.path), escaped(f.refused));
  }
  a.informativeText = QStringLiteral("<p>") + lines.join(QStringLiteral("<br>")) + QStringLiteral("</p>");
  // listen() turns the pressed button's index back into a choice, so a new order here needs the
  // same change there.
  a.buttons = {L("Send"), L("Open in Composer"), L("Don't Send")};
  a.style = AlertSpec::Style::Warning;
  return a;
}

Error ScriptingBus::listen(std::shared_ptr<ScriptedHandover> handover) {
  // The send and compose closures call the hand-over unchecked, so a null one is turned away
  // before an earlier service is touched.
  if (!handover) return Error(kSkylarkErrorDomain, 1, QStringLiteral("Scripts cannot compose or send messages: there is no hand-over"));
  ScriptingService::Ports p;
  p.dataFolder = ports_.dataFolder;
  p.selectedMessageUrls = ports_.selectedMessageUrls;
  p.send = [handover](const BusMessage& m, std::function<void(Error)> done) { handover->send(scripted(m), std::move(done)); };
  p.compose = [handover](const BusMessage& m, std::function<void(Error)> done) { handover->compose(scripted(m), std::move(done)); };
  p.confirm = [dialogs = ports_.dialogs, world = ports_.world](const BusMessage& m, const QList<BusAttachment>& files,
                                                                std::function<void(SendChoice)> answer) {
    // Without dialogs nobody can be asked, and the answer is then never to send.
    if (!dialogs) return answer(SendChoice::DontSend);
    // This text stays when there is no world or no identity fits the sender.
    QString account = L("No account can send this message");
    if (world) {
      if (const auto identity = reply_rules::ScriptedSendChoice(world(), m.sender))
        account = identity->name.isEmpty() ? identity->mail : QStringLiteral("%1 <%2>").arg(identity->name, identity->mail);
    }
    dialogs->beginSheet(confirmation(m, files, account), WindowRef{}, [answer = std::move(answer)](int index) {
      answer(index == 0 ? SendChoice::Send : index == 1 ? SendChoice::OpenInComposer : SendChoice::DontSend);
    });
  };
  // On a repeated call the assignment destroys the earlier service before start() runs on the new
  // one.
  service_ = std::make_unique<ScriptingService>(std::move(p));
  const Error started = service_->start(ports_.busAddress);
  // A service that failed to start is not kept; the caller gets its error.
  if (!started.ok()) service_.reset();
  return started;
}

}  // namespace skylark
