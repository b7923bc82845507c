// The three protocol sessions against broken and hostile servers, one row per fault and protocol:
// the error each ends with and what the server saw (nothing but the hand-shake before TLS where
// TLS was asked, never a password or a message in the clear, no "sent" without a 250 to the
// terminator, no DELE after an answer out of step, every slow answer ended by its deadline, no
// crash on odd LIST lines, greetings and response codes). Time limits are lowered so that the
// slow rows end in moments; the benchmark measures them at the program's own values.
#include <gtest/gtest.h>

#include <strings.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ScriptedServer.h"
#include "support/ResidentMemory.h"
#include "platform/mail/MCOAddress.h"
#include "platform/mail/MCOIMAPSession.h"
#include "platform/mail/MailError.h"
#include "platform/mail/MailStream.h"
#include "platform/mail/POPSession.h"
#include "platform/mail/SMTPSession.h"

namespace skylark {
namespace {

using testing::ScriptedServer;
using testing::peakResidentBytes;
using testing::residentBytes;
using testing::resetPeak;
using testing::tagOf;
using namespace std::string_literals;

constexpr int kReadMs = 3000;  // one read's time-out in these rows
constexpr int kStallMs = 600;  // the stall window in these rows

const QString kPassword = QStringLiteral("pw-secret-42");
// The subject of each message sent here. Finding it in what a server received means that the
// message's content went out.
const std::string kSubject = "subject-not-for-the-wire";

// The prefix is compared without regard to case, and a line shorter than the prefix never matches.
bool starts(const std::string& line, const char* prefix) {
  return line.size() >= std::strlen(prefix) && strncasecmp(line.c_str(), prefix, std::strlen(prefix)) == 0;
}
// Looks anywhere in the line and minds case. IMAP commands come after a tag, so the IMAP scripts
// search with a space before the word, as in " LOGIN ", which a tag or a longer word does not
// match by chance.
bool has(const std::string& line, const char* word) { return line.find(word) != std::string::npos; }

// Every line answered as the protocol's script does, but for this one.
using Special = std::function<bool(const std::string&, ScriptedServer&, bool*)>;
// Leaves handled unset, so the script goes on to its usual answer; the returned value counts only
// once handled is set.
const Special kAsUsual = [](const std::string&, ScriptedServer&, bool*) { return true; };

// The line that starts with or holds `match` (the terminator "." only itself) gets `reply`, its
// "{tag}" replaced by the line's tag.
Special answering(const char* match, std::string reply) {
  // The match is kept as a pointer, not copied, so it must outlive the row; the callers here pass
  // string literals. The reply is copied.
  return [match, reply](const std::string& line, ScriptedServer& s, bool* handled) {
    // A dot occurs inside many lines, such as an address in RCPT TO, so the terminator is compared
    // as a whole line instead of searched for.
    const bool terminator = std::strcmp(match, ".") == 0;
    if (terminator ? line != "." : !starts(line, match) && !has(line, match)) return true;
    *handled = true;
    std::string text = reply;
    // Each turn replaces one mark, five characters long, until none is left: for a line tagged a3,
    // "{tag} NO not now" goes out as "a3 NO not now".
    for (size_t at; (at = text.find("{tag}")) != std::string::npos;) text.replace(at, 5, tagOf(line));
    return s.send(text);
  };
}

// The first of two that takes the line answers it.
Special both(Special first, Special second) {
  // The second is asked only when the first left handled unset, and the first's return value is
  // then dropped. Where both would match a line, the order of the arguments decides.
  return [first, second](const std::string& line, ScriptedServer& s, bool* handled) {
    const bool go = first(line, s, handled);
    return *handled ? go : second(line, s, handled);
  };
}

// Sends text a byte at a time, again and again, until the client goes.
bool trickle(ScriptedServer& s, const std::string& text, int everyMs = 100) {
  // A byte every 100 ms keeps each single read well inside its 3000 ms time-out, so that limit
  // alone would let the answer go on without end. What has to stop it is the stall window of 600
  // ms, in which only about six bytes arrive.
  for (;;) {
    for (char c : text) {
      // A failed send is the one way out of the loops. If the client neither gave up nor closed,
      // the server side would go on sending.
      if (!s.send(std::string(1, c))) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(everyMs));
    }
  }
}

// A template, because the SMTP, POP and IMAP sessions are used here through setters of the same
// names. It has to run before the first call that connects, as it sets the host, the port and the
// time limits.
template <typename Session>
void setUp(Session& session, unsigned port, int connectionType, int readMs = kReadMs, int stallMs = kStallMs) {
  session.setHostname(QStringLiteral("127.0.0.1"));
  session.setPort(port);
  session.setConnectionType(connectionType);
  session.setUsername(QStringLiteral("alice"));
  session.setPassword(kPassword);
  session.setTimeLimitsForTesting(readMs, stallMs);
}

QByteArray message() {
  return QByteArray("From: a@example.org\r\nTo: b@example.org\r\nSubject: ") + kSubject.c_str() +
         "\r\nMessage-ID: <m@example.org>\r\n\r\nbody\r\n";
}

// Stands for a row that must fail without fixing which error it is. Like the value below it is
// negative and is tested before the plain comparison of codes, in which 0 means success.
constexpr int kAnyError = -1;
constexpr int kOkOrUnreadable = -2;  // a code libetpan reads, or refused as unreadable: never a crash

// One server and one client run. The defaults matter: a row that names no code expects success,
// and empty text, seen and unseen check nothing. Rows with a slow greeting set opening and leave
// greeting empty.
struct Row {
  std::string name;
  std::string greeting;
  ScriptedServer::Opening opening;
  ScriptedServer::Script script;
  std::function<Error(unsigned port)> drive;
  int code = 0;
  std::string text;                 // part of the error's description
  std::vector<std::string> unseen;  // never in what the server received
  std::vector<std::string> seen;    // in what it received
  int seenOnce = 0;                 // seen[0] exactly this often, when above 0
  bool tlsAsked = false;            // STARTTLS was asked for: no credential may cross in the clear
};

class HostileSessionTable : public ::testing::TestWithParam<Row> {};

TEST_P(HostileSessionTable, EndsWithItsErrorAndTheServerSawOnlyWhatItMay) {
  const Row& row = GetParam();
  ScriptedServer server(row.greeting, row.script, row.opening);
  // The sessions live inside drive, so they are destroyed by the time it returns, and the server's
  // record is read only after that.
  const Error e = row.drive(server.port());
  if (row.code == kAnyError) {
    EXPECT_FALSE(e.ok());
  } else if (row.code == kOkOrUnreadable) {
    // Either outcome passes, but a time-out or any other error does not: the odd text has to be
    // read or refused as text.
    EXPECT_TRUE(e.ok() || e.code == MailErrorParse) << e.code << " " << e.description.toStdString();
  } else {
    EXPECT_EQ(e.code, row.code) << e.description.toStdString();
  }
  if (!row.text.empty()) {
    EXPECT_NE(e.description.toStdString().find(row.text), std::string::npos) << e.description.toStdString();
  }
  const std::string saw = server.received();
  for (const std::string& u : row.unseen) {
    EXPECT_EQ(saw.find(u), std::string::npos) << "the server saw " << u << " in:\n" << saw;
  }
  for (const std::string& s : row.seen) {
    EXPECT_NE(saw.find(s), std::string::npos) << "the server did not see " << s << " in:\n" << saw;
  }
  if (row.seenOnce > 0) {
    int n = 0;
    // Counts each place where the first entry of seen occurs. A row that sets seenOnce must
    // therefore fill seen, since its first element is read without a check.
    for (size_t at = saw.find(row.seen[0]); at != std::string::npos; at = saw.find(row.seen[0], at + 1)) ++n;
    EXPECT_EQ(n, row.seenOnce) << saw;
  }
  // Where TLS was asked, no credential crossed: no row here gets as far as TLS.
  if (row.tlsAsked) {
    EXPECT_EQ(saw.find(kPassword.toStdString()), std::string::npos);
    // The words are searched for in the client's bytes only, so a server that offers AUTH=PLAIN
    // does not trip this. "AUTH" also covers IMAP's AUTHENTICATE.
    for (const char* command : {"LOGIN", "AUTH", "USER", "PASS"}) EXPECT_EQ(saw.find(command), std::string::npos) << saw;
  }
}

// GoogleTest takes only letters, digits and underscores in these names and wants them unique
// within a suite, so new rows must keep to that. The name ends the test's full name and can be
// used in a filter.
std::string rowName(const ::testing::TestParamInfo<Row>& info) { return info.param.name; }

// ---------------------------------------------------------------- SMTP

// Two sends, as the account's one kept session makes them; the first send's error counts.
std::function<Error(unsigned)> smtpTwice(int connectionType) {
  // The shorter read time-out of 1500 ms keeps two failing sends brief. The second send is
  // required to fail, so a row whose server recovers after the first error cannot use this driver.
  return [connectionType](unsigned port) {
    SMTPSession smtp;
    setUp(smtp, port, connectionType, 1500);
    const Error first = smtp.sendMessage(message());
    const Error second = smtp.sendMessage(message());
    EXPECT_FALSE(second.ok()) << "the second send went out";
    return first;
  };
}

std::function<Error(unsigned)> smtpOnce(int connectionType) {
  return [connectionType](unsigned port) {
    SMTPSession smtp;
    setUp(smtp, port, connectionType);
    return smtp.sendMessage(message());
  };
}

// A well-behaved server but for what `special` answers.
ScriptedServer::Script smtpServer(Special special) {
  // The special answer is asked first, and the usual ones follow only if it did not take the line.
  // Lines of the message pass through the same tests, so none of them may begin with a verb such
  // as MAIL or DATA; those of message() do not. STARTTLS is offered but has no usual answer, so a
  // row that gets that far must supply one.
  return [special](const std::string& line, ScriptedServer& s) {
    bool handled = false;
    const bool go = special(line, s, &handled);
    if (handled) return go;
    // A hyphen after the code says that more lines follow and a space marks the last one; the
    // client waits until it has read the line with the space.
    if (starts(line, "EHLO")) return s.send("250-hi\r\n250-STARTTLS\r\n250 8BITMIME\r\n");
    if (starts(line, "DATA")) return s.send("354 go\r\n");
    if (line == ".") return s.send("250 queued\r\n");
    if (starts(line, "QUIT")) {
      s.send("221 bye\r\n");
      return false;
    }
    if (starts(line, "MAIL") || starts(line, "RCPT") || starts(line, "RSET") || starts(line, "HELO"))
      return s.send("250 ok\r\n");
    return true;  // message lines
  };
}

// For sessions that must end before the envelope: neither sender nor recipient may go out, nor the
// DATA command, nor the subject.
const std::vector<std::string> kNothingOfTheMessage = {"MAIL FROM", "RCPT TO", "DATA", kSubject};

std::vector<Row> smtpRows() {
  std::vector<Row> rows;
  // A refused EHLO ends the session: the next message does not go out on the same link.
  for (const char* answer : {"220", "221", "354", "500", "501", "502", "530", "550", "554", "999", "2500", "25O"}) {
    Row r;
    r.name = std::string("smtp_ehlo_answered_") + answer;
    r.greeting = "220 scripted\r\n";
    // Besides refusals, the codes include positive ones that are wrong for EHLO, such as 220 and
    // 354, and two that only resemble 250: "2500" has a digit too many and "25O" ends in the
    // letter O. Reading just the first digits, or the first digit, would take some of these for a
    // yes.
    const std::string reply = std::string(answer) + " no\r\n";
    r.script = smtpServer([reply](const std::string& line, ScriptedServer& s, bool* handled) {
      if (!starts(line, "EHLO")) return true;
      *handled = true;
      return s.send(reply);
    });
    r.drive = smtpTwice(kConnectionTypeStartTLS);
    r.tlsAsked = true;
    r.code = kAnyError;
    r.unseen = kNothingOfTheMessage;
    rows.push_back(r);
  }
  // The 504 makes the client fall back to HELO, and that is refused too. The first rule does not
  // catch the second command, as "HELO" neither starts with nor holds "EHLO".
  rows.push_back({
      .name = "smtp_helo_refused_after_ehlo_not_implemented",
      .greeting = "220 scripted\r\n",
      .script = smtpServer(both(answering("EHLO", "504 no\r\n"), answering("HELO", "500 no\r\n"))),
      .drive = smtpTwice(kConnectionTypeClear),
      .code = kAnyError,
      .unseen = kNothingOfTheMessage
  });
  // The server offers a login but no STARTTLS, and the session has a name and a password ready. It
  // must end there and not go on in the clear.
  rows.push_back({
      .name = "smtp_starttls_not_offered",
      .greeting = "220 scripted\r\n",
      .script = smtpServer(answering("EHLO", "250-hi\r\n250 AUTH PLAIN\r\n")),
      .drive = smtpTwice(kConnectionTypeStartTLS),
      .code = MailErrorStartTLSNotAvailable,
      .unseen = {"MAIL FROM", "AUTH", kSubject},
      .tlsAsked = true
  });
  rows.push_back({
      .name = "smtp_starttls_refused",
      .greeting = "220 scripted\r\n",
      .script = smtpServer(answering("STARTTLS", "454 not now\r\n")),
      .drive = smtpTwice(kConnectionTypeStartTLS),
      .code = MailErrorStartTLSNotAvailable,
      .text = mailTextStartTlsRefused().toStdString(),
      .unseen = kNothingOfTheMessage,
      .tlsAsked = true
  });
  // The extra lines leave in the same send as the 220, so they can already lie in the client's
  // read buffer when the hand-shake is due. Kept there, they would pass for the answer to the
  // first command after it, though they came in the clear.
  rows.push_back({
      .name = "smtp_plain_text_injected_after_starttls",
      .greeting = "220 scripted\r\n",
      .script = smtpServer(answering("STARTTLS", "220 go ahead\r\n250-injected\r\n250 AUTH PLAIN\r\n")),
      .drive = smtpTwice(kConnectionTypeStartTLS),
      .code = MailErrorTLSNotAvailable,
      .text = mailTextDataBeforeTls().toStdString(),
      .unseen = kNothingOfTheMessage,
      .tlsAsked = true
  });
  // The early 250 arrives before any of the message does, while the true answer to the terminator
  // would be 554. A client that matched answers by count alone would read the 250 as that answer
  // and report a refused message as sent.
  rows.push_back({
      .name = "smtp_early_250_with_the_354",
      .greeting = "220 scripted\r\n",
      .script = smtpServer(both(answering("DATA", "354 go\r\n250 queued\r\n"), answering(".", "554 refused\r\n"))),
      .drive = smtpOnce(kConnectionTypeClear),
      .code = MailErrorParse,
      .text = mailTextOutOfStep().toStdString(),
      .unseen = {"\r\n.\r\n", kSubject}  // neither the message nor its terminator went out
  });
  {
    Row r;
    r.name = "smtp_terminator_answered_twice";
    r.greeting = "220 scripted\r\n";
    r.script = smtpServer(answering(".", "250 queued\r\n250 queued again\r\n"));
    // The first send succeeds on the first 250, and the second 250 stays unread. The next send on
    // the same session has to notice it before it writes an envelope, which is why MAIL FROM may
    // be seen once and not twice.
    r.drive = [](unsigned port) {
      SMTPSession smtp;
      setUp(smtp, port, kConnectionTypeClear, 1500);
      EXPECT_TRUE(smtp.sendMessage(message()).ok());
      return smtp.sendMessage(message());  // the extra 250 must not be this message's answer
    };
    r.code = kAnyError;
    r.seen = {"MAIL FROM"};
    r.seenOnce = 1;
    rows.push_back(r);
  }
  {
    Row r;
    r.name = "smtp_twenty_answers_before_the_first_command";
    std::string g = "220 scripted\r\n";
    // The answers are all there before a command is sent. Matched up in turn, they would make
    // EHLO, MAIL and RCPT look accepted before the server had read them.
    for (int i = 0; i < 20; ++i) g += "250 ok\r\n";
    r.greeting = g;
    r.script = smtpServer(kAsUsual);
    r.drive = smtpOnce(kConnectionTypeClear);
    r.code = MailErrorParse;
    r.text = mailTextOutOfStep().toStdString();
    r.unseen = kNothingOfTheMessage;
    rows.push_back(r);
  }
  // Each line has a hyphen after its code, so the greeting never reaches its last line however
  // many lines come through. Data keeps arriving, and only the stall window can end the wait.
  rows.push_back({
      .name = "smtp_slow_greeting",
      .opening = [](ScriptedServer& s) { return trickle(s, "220-slow greeting line\r\n"); },
      .script = smtpServer(kAsUsual),
      .drive = smtpOnce(kConnectionTypeClear),
      .code = MailErrorTimeout,
      .text = mailTextStalled().toStdString(),
      .unseen = kNothingOfTheMessage
  });
  {
    Row r;
    r.name = "smtp_slow_ehlo_answer";
    r.greeting = "220 scripted\r\n";
    r.script = smtpServer([](const std::string& line, ScriptedServer& s, bool* handled) {
      // The comma expression marks the line as taken first and then returns what trickle returns,
      // once the client has gone.
      if (starts(line, "EHLO")) return *handled = true, trickle(s, "250-slow\r\n");
      return true;
    });
    r.drive = smtpOnce(kConnectionTypeClear);
    r.code = MailErrorTimeout;
    r.text = mailTextStalled().toStdString();
    r.unseen = kNothingOfTheMessage;
    rows.push_back(r);
  }
  {
    // The message is out by the time this answer is due, so the row has no unseen list; it checks
    // only that the wait ends as a stall.
    Row r;
    r.name = "smtp_slow_terminator_answer";
    r.greeting = "220 scripted\r\n";
    r.script = smtpServer([](const std::string& line, ScriptedServer& s, bool* handled) {
      if (line == ".") return *handled = true, trickle(s, "250-slow\r\n");
      return true;
    });
    r.drive = smtpOnce(kConnectionTypeClear);
    r.code = MailErrorTimeout;
    r.text = mailTextStalled().toStdString();
    rows.push_back(r);
  }
  // The same script with nothing special in it lets a message through, so the failures in the rows
  // above come from their special answers.
  rows.push_back({
      .name = "smtp_baseline",
      .greeting = "220 scripted\r\n",
      .script = smtpServer(kAsUsual),
      .drive = smtpOnce(kConnectionTypeClear),
      .code = 0,
      .seen = {"MAIL FROM", "\r\n.\r\n"}
  });
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Smtp, HostileSessionTable, ::testing::ValuesIn(smtpRows()), rowName);

// ---------------------------------------------------------------- POP

ScriptedServer::Script popServer(Special special) {
  // LIST and UIDL agree on three messages, and commands without a case of their own, such as USER,
  // PASS, DELE and STLS, get a bare +OK. An STLS row has to replace that answer, because no TLS
  // follows it here.
  return [special](const std::string& line, ScriptedServer& s) {
    bool handled = false;
    const bool go = special(line, s, &handled);
    if (handled) return go;
    if (starts(line, "CAPA")) return s.send("+OK\r\nUSER\r\nSTLS\r\n.\r\n");
    if (starts(line, "LIST")) return s.send("+OK 3\r\n1 120\r\n2 120\r\n3 120\r\n.\r\n");
    if (starts(line, "UIDL")) return s.send("+OK\r\n1 u1\r\n2 u2\r\n3 u3\r\n.\r\n");
    // The body names the message asked for by the one character after the space: "RETR 2" brings
    // "Subject: m2". popPass compares this with the number it asked for, so the numbers here must
    // stay below 10.
    if (starts(line, "RETR ") || starts(line, "TOP "))
      return s.send("+OK\r\nSubject: m" + line.substr(line.find(' ') + 1, 1) + "\r\n\r\nbody\r\n.\r\n");
    if (starts(line, "QUIT")) {
      s.send("+OK bye\r\n");
      return false;
    }
    return s.send("+OK\r\n");
  };
}

// As the account does: list, fetch each message, delete it, quit.
std::function<Error(unsigned)> popPass(int connectionType, bool headersFirst = false) {
  // The pass ends at the first error, and the session is then dropped without a call to quit(). An
  // Error tests as true when it holds a failure, so each of these ifs returns on failure.
  return [connectionType, headersFirst](unsigned port) {
    POPSession pop;
    setUp(pop, port, connectionType);
    QList<POPMessageInfo> list;
    if (Error e = pop.fetchMessages(&list)) return e;
    for (const POPMessageInfo& m : list) {
      QByteArray data;
      if (headersFirst)
        if (Error e = pop.fetchHeader(m.index, &data)) return e;
      if (Error e = pop.fetchMessage(m.index, &data)) return e;
      // Catches a client that is one answer behind: it would hold the text of message 1 after
      // asking for message 2, and would go on to delete a message it never fetched.
      if (!data.contains("Subject: m" + QByteArray::number(m.index))) return makeMailError(MailErrorFetch, "another message's bytes");
      if (Error e = pop.deleteMessage(m.index)) return e;
    }
    // POP3 servers remove marked messages only at QUIT, so its answer decides whether the
    // deletions took place and counts as the result of the pass.
    return pop.quit();
  };
}

std::vector<Row> popRows() {
  std::vector<Row> rows;
  const char* lists[][2] = {
      {"number_0", "+OK\r\n0 120\r\n.\r\n"},
      {"number_2_to_the_32", "+OK\r\n4294967296 120\r\n.\r\n"},
      {"number_200000000", "+OK\r\n200000000 120\r\n.\r\n"},
      {"gap", "+OK\r\n1 120\r\n3 120\r\n.\r\n"},
      {"missing_size", "+OK\r\n1\r\n2 120\r\n.\r\n"},
      {"minus_one", "+OK\r\n-1 120\r\n.\r\n"},
      {"number_4294967295", "+OK\r\n1 120\r\n4294967295 120\r\n.\r\n"},
      {"size_not_a_number", "+OK\r\n1 lots\r\n.\r\n"},
      {"twice", "+OK\r\n1 120\r\n1 120\r\n.\r\n"},
  };
  // One bad line fails the whole list, and nothing is fetched or deleted. Several rows sit at the
  // edge of 32 bits: 4294967296 cut to 32 bits is 0, and 4294967295 is what -1 turns into. Sizing
  // a table by the highest number would need 200000000 places for a single message.
  for (const auto& [name, answer] : lists) {
    Row r;
    r.name = std::string("pop_list_") + name;
    r.greeting = "+OK scripted\r\n";
    r.script = popServer(answering("LIST", answer));
    r.drive = popPass(kConnectionTypeClear);
    r.code = MailErrorFetchMessageList;
    r.unseen = {"RETR", "DELE"};
    rows.push_back(r);
  }
  // LIST gave the numbers 1 to 3, so an id for message 7 means that the two answers do not
  // describe the same mailbox.
  rows.push_back({
      .name = "pop_uidl_for_an_unlisted_number",
      .greeting = "+OK scripted\r\n",
      .script = popServer(answering("UIDL", "+OK\r\n1 u1\r\n7 u7\r\n.\r\n")),
      .drive = popPass(kConnectionTypeClear),
      .code = MailErrorFetchMessageList,
      .unseen = {"RETR", "DELE"}
  });
  // A number without an id is a message without one: the pass goes on and fetches it.
  rows.push_back({
      .name = "pop_uidl_line_without_an_id",
      .greeting = "+OK scripted\r\n",
      .script = popServer(answering("UIDL", "+OK\r\n1 u1\r\n2\r\n3 u3\r\n.\r\n")),
      .drive = popPass(kConnectionTypeClear),
      .code = 0,
      .seen = {"RETR 2", "QUIT"}
  });
  // Unlike the row above, where number 2 stands once without an id, here it comes twice. The
  // repeat makes the list unusable even though no id contradicts another.
  rows.push_back({
      .name = "pop_uidl_number_twice_without_an_id",
      .greeting = "+OK scripted\r\n",
      .script = popServer(answering("UIDL", "+OK\r\n1 u1\r\n2\r\n2\r\n.\r\n")),
      .drive = popPass(kConnectionTypeClear),
      .code = MailErrorFetchMessageList,
      .unseen = {"RETR", "DELE"}
  });
  for (const char* after : {"RETR", "TOP"}) {
    Row r;
    r.name = std::string("pop_unasked_ok_after_") + after;
    r.greeting = "+OK scripted\r\n";
    const std::string verb = after;
    r.script = popServer([verb](const std::string& line, ScriptedServer& s, bool* handled) {
      // The space after the verb keeps the match to a command with a number, and the number is the
      // character after that space.
      if (!starts(line, (verb + " ").c_str())) return true;
      *handled = true;
      const std::string n = line.substr(verb.size() + 1, 1);
      // The last line follows the dot that ends the message, so nobody has asked for it yet. After
      // RETR it would pass for the answer to DELE, and after TOP for the first line of the answer
      // to RETR.
      return s.send("+OK\r\nSubject: m" + n + "\r\n\r\nbody\r\n.\r\n+OK message " + n + " deleted\r\n");
    });
    // Only the TOP row asks for headers first; without that the pass sends no TOP and the special
    // answer would never be used.
    r.drive = popPass(kConnectionTypeClear, verb == "TOP");
    r.code = MailErrorParse;
    r.text = mailTextOutOfStep().toStdString();
    r.unseen = {"RETR 2", "DELE", "QUIT"};  // and with no QUIT nothing is deleted
    rows.push_back(r);
  }
  rows.push_back({
      .name = "pop_stls_not_offered",
      .greeting = "+OK scripted\r\n",
      .script = popServer(answering("CAPA", "+OK\r\nUSER\r\n.\r\n")),
      .drive = popPass(kConnectionTypeStartTLS),
      .code = MailErrorStartTLSNotAvailable,
      .unseen = {"USER", "PASS", "LIST"},
      .tlsAsked = true
  });
  rows.push_back({
      .name = "pop_stls_refused",
      .greeting = "+OK scripted\r\n",
      .script = popServer(answering("STLS", "-ERR not now\r\n")),
      .drive = popPass(kConnectionTypeStartTLS),
      .code = MailErrorStartTLSNotAvailable,
      .text = mailTextStartTlsRefused().toStdString(),
      .unseen = {"USER", "PASS", "LIST"},
      .tlsAsked = true
  });
  rows.push_back({
      .name = "pop_plain_text_injected_after_stls",
      .greeting = "+OK scripted\r\n",
      .script = popServer(answering("STLS", "+OK begin TLS\r\n+OK injected\r\n")),
      .drive = popPass(kConnectionTypeStartTLS),
      .code = MailErrorTLSNotAvailable,
      .text = mailTextDataBeforeTls().toStdString(),
      .unseen = {"USER", "PASS", "LIST"},
      .tlsAsked = true
  });
  // The text has no line end, so the greeting never becomes a complete line and the client has
  // nothing to act on while the bytes keep coming.
  rows.push_back({
      .name = "pop_slow_greeting",
      .opening = [](ScriptedServer& s) { return trickle(s, "+OK slow greeting "); },
      .script = popServer(kAsUsual),
      .drive = popPass(kConnectionTypeClear),
      .code = MailErrorTimeout,
      .text = mailTextStalled().toStdString(),
      .unseen = {"USER", "PASS"}
  });
  {
    Row r;
    r.name = "pop_quit_refused_keeps_the_deletions_unmade";
    r.greeting = "+OK scripted\r\n";
    // The three DELE commands were accepted, and the refusal comes only at QUIT. The pass must
    // return that refusal, with the server's own words in its description, and not the success of
    // the single deletions.
    r.script = popServer([](const std::string& line, ScriptedServer& s, bool* handled) {
      if (!starts(line, "QUIT")) return true;
      *handled = true;
      s.send("-ERR could not remove the messages\r\n");
      return false;
    });
    r.drive = popPass(kConnectionTypeClear);
    r.code = MailErrorDeleteMessage;
    r.text = "could not remove the messages";
    r.seen = {"DELE 3", "QUIT"};
    rows.push_back(r);
  }
  {
    // A QUIT after deletions that never gets its answer: the wait is a slow expunge's, not a
    // message's final reply, and what became of the deletions is not known (nor claimed).
    Row r;
    r.name = "pop_quit_after_deletions_never_answered";
    r.greeting = "+OK scripted\r\n";
    r.script = popServer([](const std::string& line, ScriptedServer&, bool* handled) {
      if (!starts(line, "QUIT")) return true;
      *handled = true;
      return true;  // and silent from here
    });
    // Messages are deleted by number without a listing first, which brings the session to the QUIT
    // with deletions pending by the shortest way. The fourth limit, 1500 ms, has to be the one
    // that ends the wait: with the third, ten minutes, the test would hang for that long.
    r.drive = [](unsigned port) {
      POPSession pop;
      setUp(pop, port, kConnectionTypeClear);
      // The final reply's wait far past this row's; the QUIT's lowered as the stall window is.
      pop.setTimeLimitsForTesting(kReadMs, kStallMs, 10 * 60 * 1000, 1500);
      for (unsigned n = 1; n <= 3; ++n)
        if (Error e = pop.deleteMessage(n)) return e;
      return pop.quit();
    };
    r.code = MailErrorOutcomeUnknown;
    r.text = "whether the deletions were made is not known";
    // With seenOnce set to 1 this also says that the deletion is not sent again after the
    // unanswered QUIT.
    r.seen = {"DELE 3", "QUIT"};
    r.seenOnce = 1;
    rows.push_back(r);
  }
  rows.push_back({
      .name = "pop_baseline",
      .greeting = "+OK scripted\r\n",
      .script = popServer(kAsUsual),
      .drive = popPass(kConnectionTypeClear),
      .code = 0,
      .seen = {"RETR 3", "DELE 3", "QUIT"}
  });
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Pop, HostileSessionTable, ::testing::ValuesIn(popRows()), rowName);

// ---------------------------------------------------------------- IMAP

const std::string kImapGreeting = "* OK [CAPABILITY IMAP4rev1 STARTTLS AUTH=PLAIN] scripted\r\n";

// A command with no case here gets BAD, and that includes STARTTLS, NOOP and UID FETCH; a row that
// needs one of these brings its own answer. Each tagged reply repeats the tag of its command,
// since the client matches answers by it.
ScriptedServer::Script imapServer(Special special) {
  return [special](const std::string& line, ScriptedServer& s) {
    bool handled = false;
    const bool go = special(line, s, &handled);
    if (handled) return go;
    const std::string tag = tagOf(line);
    if (has(line, " CAPABILITY")) return s.send("* CAPABILITY IMAP4rev1 STARTTLS\r\n" + tag + " OK caps\r\n");
    if (has(line, " LOGIN ")) return s.send(tag + " OK in\r\n");
    if (has(line, " SELECT "))
      return s.send("* 3 EXISTS\r\n* OK [UIDVALIDITY 7] v\r\n* OK [UIDNEXT 4] n\r\n" + tag + " OK [READ-WRITE] done\r\n");
    if (has(line, " LIST ")) return s.send("* LIST () \"/\" INBOX\r\n" + tag + " OK listed\r\n");
    if (has(line, " LOGOUT")) {
      s.send("* BYE bye\r\n" + tag + " OK out\r\n");
      return false;
    }
    return s.send(tag + " BAD unexpected\r\n");
  };
}

// The folder's details are not wanted, hence the null pointer; only the error counts. After a
// failure the same session is asked once more and must fail again, so each failing row that uses
// this also checks that a broken session does not come back to life.
std::function<Error(unsigned)> imapSelect(int connectionType, int readMs = kReadMs, int stallMs = kStallMs) {
  return [=](unsigned port) {
    MCOIMAPSession imap;
    setUp(imap, port, connectionType, readMs, stallMs);
    const Error first = imap.folderInfo(QStringLiteral("INBOX"), nullptr);
    if (first) {
      // The next call may not go on where the hand-shake stopped.
      const Error again = imap.folderInfo(QStringLiteral("INBOX"), nullptr);
      EXPECT_FALSE(again.ok());
    }
    return first;
  };
}

// Under a sanitizer the allocator keeps freed memory in quarantine and maps shadow memory beside
// every allocation: resident memory then says nothing of what the session holds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kResidentMemoryTells = false;
#else
constexpr bool kResidentMemoryTells = true;
#endif

// Wraps a small list in as many parentheses as asked: a depth of 2 gives (("text" "plain")). At
// 20000 a parser that calls itself for each level would use up a great deal of stack, so the rows
// expect a parse error instead.
std::string nested(int depth) { return std::string(size_t(depth), '(') + "\"text\" \"plain\"" + std::string(size_t(depth), ')'); }

std::vector<Row> imapRows() {
  std::vector<Row> rows;
  // The greeting lists no capabilities, so the client has to ask, and the refusal leaves it not
  // knowing whether STARTTLS is there. Not knowing must end the session, not lead on to a login in
  // the clear.
  rows.push_back({
      .name = "imap_capability_refused_before_starttls",
      .greeting = "* OK scripted\r\n",
      .script = imapServer(answering(" CAPABILITY", "{tag} BAD not today\r\n")),
      .drive = imapSelect(kConnectionTypeStartTLS, 1500),
      .code = MailErrorCapability,
      .unseen = {"LOGIN", "AUTHENTICATE", "SELECT"},
      .tlsAsked = true
  });
  // AUTH=PLAIN is offered beside LOGINDISABLED, yet neither LOGIN nor AUTHENTICATE may go out. The
  // link is meant to be clear here, so the server's own word is what stops the password.
  rows.push_back({
      .name = "imap_logindisabled_on_a_clear_link",
      .greeting = "* OK [CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED AUTH=PLAIN] scripted\r\n",
      .script = imapServer(kAsUsual),
      .drive = imapSelect(kConnectionTypeClear, 1500),
      .code = MailErrorAuthentication,
      .text = mailTextLoginDisabled().toStdString(),
      .unseen = {"LOGIN", "AUTHENTICATE", "SELECT"}
  });
  rows.push_back({
      .name = "imap_starttls_not_offered",
      .greeting = "* OK [CAPABILITY IMAP4rev1] scripted\r\n",
      .script = imapServer(kAsUsual),
      .drive = imapSelect(kConnectionTypeStartTLS, 1500),
      .code = MailErrorStartTLSNotAvailable,
      .unseen = {"LOGIN", "AUTHENTICATE", "SELECT"},
      .tlsAsked = true
  });
  rows.push_back({
      .name = "imap_starttls_refused",
      .greeting = kImapGreeting,
      .script = imapServer(answering(" STARTTLS", "{tag} NO not now\r\n")),
      .drive = imapSelect(kConnectionTypeStartTLS, 1500),
      .code = MailErrorStartTLSNotAvailable,
      .text = mailTextStartTlsRefused().toStdString(),
      .unseen = {"LOGIN", "AUTHENTICATE", "SELECT"},
      .tlsAsked = true
  });
  // The tagged OK and an untagged line leave in one send. Taken up after the hand-shake, that line
  // would set the session's capabilities from text that came in the clear.
  rows.push_back({
      .name = "imap_plain_text_injected_after_starttls",
      .greeting = kImapGreeting,
      .script = imapServer(answering(" STARTTLS", "{tag} OK begin TLS\r\n* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n")),
      .drive = imapSelect(kConnectionTypeStartTLS, 1500),
      .code = MailErrorTLSNotAvailable,
      .text = mailTextDataBeforeTls().toStdString(),
      .unseen = {"LOGIN", "AUTHENTICATE", "SELECT"},
      .tlsAsked = true
  });
  {
    // The login does cross here, as a clear link was asked for, so no unseen list is set. The word
    // "wrong" comes from the server's answer and must reach the error's description.
    Row r;
    r.name = "imap_refused_login";
    r.greeting = "* OK [CAPABILITY IMAP4rev1] scripted\r\n";
    r.script = imapServer(answering(" LOGIN ", "{tag} NO [AUTHENTICATIONFAILED] wrong\r\n"));
    r.drive = [](unsigned port) {
      MCOIMAPSession imap;
      setUp(imap, port, kConnectionTypeClear);
      return imap.loginIfNeeded();
    };
    r.code = MailErrorAuthentication;
    r.text = "wrong";
    rows.push_back(r);
  }
  // Response codes of the greeting with content libetpan's parser reads into structures.
  const char* codes[][2] = {
      {"badcharset_list", "BADCHARSET (kkgIhdNV)"},
      {"badcharset_two", "BADCHARSET (UTF-8 US-ASCII)"},
      {"capability_empty", "CAPABILITY"},
      {"capability_list", "CAPABILITY (IMAP4rev1)"},
      {"permanentflags_nested", "PERMANENTFLAGS (\\Seen (x))"},
      {"permanentflags_bare", "PERMANENTFLAGS \\Seen"},
      {"uidnext_word", "UIDNEXT abc"},
      {"uidvalidity_huge", "UIDVALIDITY 99999999999999999999"},
      {"unseen_negative", "UNSEEN -1"},
      {"appenduid_junk", "APPENDUID x (y)"},
      {"copyuid_junk", "COPYUID 1 (2) 3"},
      {"highestmodseq_word", "HIGHESTMODSEQ x"},
      {"alert_list", "ALERT (x)"},
      {"unknown_literal", "X-ODD {3}\r\nabc"},
  };
  // These rows stop after connecting, so the greeting is the one place where the code is read. The
  // number in uidvalidity_huge has twenty digits and is past 64 bits, and the code in
  // unknown_literal runs on over a line end.
  for (const auto& [name, code] : codes) {
    Row r;
    r.name = std::string("imap_greeting_code_") + name;
    r.greeting = std::string("* OK [") + code + "] ready\r\n";
    r.script = imapServer(kAsUsual);
    r.drive = [](unsigned port) {
      MCOIMAPSession imap;
      setUp(imap, port, kConnectionTypeClear);
      return imap.connectIfNeeded();
    };
    r.code = kOkOrUnreadable;
    rows.push_back(r);
  }
  // The same codes again, now twice in one answer to SELECT: once in an untagged line and once in
  // the tagged line that ends the command.
  for (const auto& [name, code] : codes) {
    Row r;
    r.name = std::string("imap_select_code_") + name;
    r.greeting = "* OK [CAPABILITY IMAP4rev1] scripted\r\n";
    const std::string c = code;
    r.script = imapServer([c](const std::string& line, ScriptedServer& s, bool* handled) {
      if (!has(line, " SELECT ")) return true;
      *handled = true;
      return s.send("* 3 EXISTS\r\n* OK [" + c + "] odd\r\n" + tagOf(line) + " OK [" + c + "] done\r\n");
    });
    r.drive = imapSelect(kConnectionTypeClear);
    r.code = kOkOrUnreadable;
    rows.push_back(r);
  }
  {
    Row r;
    r.name = "imap_deep_bodystructure_in_select";
    r.greeting = "* OK [CAPABILITY IMAP4rev1] scripted\r\n";
    r.script = imapServer([](const std::string& line, ScriptedServer& s, bool* handled) {
      if (!has(line, " SELECT ")) return true;
      *handled = true;
      // The FETCH line is not what SELECT asked for, but an IMAP server may send such data
      // unasked, so it is parsed while the folder is being opened.
      return s.send("* 3 EXISTS\r\n* 1 FETCH (BODYSTRUCTURE " + nested(20000) + ")\r\n" + tagOf(line) + " OK done\r\n");
    });
    r.drive = imapSelect(kConnectionTypeClear);
    r.code = MailErrorParse;
    rows.push_back(r);
  }
  {
    Row r;
    r.name = "imap_deep_bodystructure_beside_the_body";
    r.greeting = "* OK [CAPABILITY IMAP4rev1] scripted\r\n";
    r.script = imapServer([](const std::string& line, ScriptedServer& s, bool* handled) {
      if (!has(line, " UID FETCH ")) return true;
      *handled = true;
      // The body beside the deep structure is sound and complete. The answer is refused as a whole
      // all the same, since the parser has to get through the structure before it reaches BODY[].
      return s.send("* 1 FETCH (UID 1 BODYSTRUCTURE " + nested(20000) + " BODY[] {5}\r\nhello)\r\n" + tagOf(line) +
                    " OK done\r\n");
    });
    r.drive = [](unsigned port) {
      MCOIMAPSession imap;
      setUp(imap, port, kConnectionTypeClear);
      QByteArray data;
      return imap.fetchMessageByUID(QStringLiteral("INBOX"), 1, &data);
    };
    r.code = MailErrorParse;
    rows.push_back(r);
  }
  {
    Row r;
    r.name = "imap_deep_list";
    r.greeting = "* OK [CAPABILITY IMAP4rev1] scripted\r\n";
    r.script = imapServer([](const std::string& line, ScriptedServer& s, bool* handled) {
      if (!has(line, " LIST ")) return true;
      *handled = true;
      // The nesting stands where the folder's flags belong, which takes the depth limit through
      // another part of the grammar than the two rows above.
      return s.send("* LIST " + nested(20000) + " \"/\" INBOX\r\n" + tagOf(line) + " OK listed\r\n");
    });
    r.drive = [](unsigned port) {
      MCOIMAPSession imap;
      setUp(imap, port, kConnectionTypeClear);
      std::vector<MCOIMAPFolder> folders;
      return imap.fetchAllFolders(QString(), &folders);
    };
    r.code = MailErrorParse;
    rows.push_back(r);
  }
  {
    Row r;
    r.name = "imap_literal_past_the_budget";
    r.greeting = "* OK [CAPABILITY IMAP4rev1] scripted\r\n";
    r.script = imapServer([](const std::string& line, ScriptedServer& s, bool* handled) {
      if (!has(line, " LIST ")) return true;
      *handled = true;
      // Four thousand million bytes are announced and three are sent. The expected error is a
      // parse error, not a time-out, so the client has to refuse the announced size instead of
      // waiting for the rest.
      return s.send("* LIST () \"/\" {4000000000}\r\nabc");
    });
    r.drive = [](unsigned port) {
      MCOIMAPSession imap;
      setUp(imap, port, kConnectionTypeClear);
      std::vector<MCOIMAPFolder> folders;
      return imap.fetchAllFolders(QString(), &folders);
    };
    r.code = MailErrorParse;
    rows.push_back(r);
  }
  {
    Row r;
    r.name = "imap_folder_names_with_nul_and_bad_utf7";
    r.greeting = "* OK [CAPABILITY IMAP4rev1] scripted\r\n";
    r.script = imapServer([](const std::string& line, ScriptedServer& s, bool* handled) {
      if (!has(line, " LIST ")) return true;
      *handled = true;
      // The s suffix makes the first piece a std::string of its full length; as a plain literal it
      // would end at the first NUL. The {7} counts A, NUL, B, slash, C, NUL and D. Of the quoted
      // names, the first encodes a NUL, the second never closes its shift sequence, and the third
      // is valid.
      return s.send("* LIST () \"/\" INBOX\r\n* LIST () \"/\" {7}\r\nA\0B/C\0D\r\n"s +
                    "* LIST () \"/\" \"&AAA-\"\r\n* LIST () \"/\" \"Bad&Jjo\"\r\n* LIST () \"/\" \"&AMk-t&AOk-\"\r\n" +
                    tagOf(line) + " OK listed\r\n");
    });
    r.drive = [](unsigned port) {
      MCOIMAPSession imap;
      setUp(imap, port, kConnectionTypeClear);
      std::vector<MCOIMAPFolder> folders;
      const Error e = imap.fetchAllFolders(QString(), &folders);
      // Names that cannot be decoded stay in the list, so there are five folders, but only INBOX
      // and the valid encoded name have a decoded path. The others can still be told apart by
      // their raw bytes.
      EXPECT_EQ(folders.size(), 5u);
      std::vector<QString> paths;
      for (const MCOIMAPFolder& f : folders)
        if (f.pathDecoded) paths.push_back(f.path);
      EXPECT_EQ(paths, (std::vector<QString>{QStringLiteral("INBOX"), QString::fromUtf8("\xc3\x89t\xc3\xa9")}));
      // The size check above does not stop the test when it fails, so the entries are read only if
      // they are there.
      if (folders.size() == 5u) {
        EXPECT_EQ(folders[1].rawPath, QByteArray("A\0B/C\0D", 7));  // the whole name, not "A"
        EXPECT_TRUE(folders[1].path.isEmpty());
        EXPECT_TRUE(folders[2].path.isEmpty());
      }
      return e;
    };
    r.code = 0;
    rows.push_back(r);
  }
  rows.push_back({
      .name = "imap_slow_greeting",
      .opening = [](ScriptedServer& s) { return trickle(s, "* OK slow greeting "); },
      .script = imapServer(kAsUsual),
      .drive = imapSelect(kConnectionTypeClear),
      .code = MailErrorTimeout,
      .text = mailTextStalled().toStdString()
  });
  for (const char* command : {" SELECT ", " UID FETCH "}) {
    Row r;
    // The second character tells the two commands apart, S for SELECT and U for UID FETCH, and
    // keeps spaces out of the test's name.
    r.name = std::string("imap_slow_") + (command[1] == 'S' ? "select" : "fetch");
    r.greeting = "* OK [CAPABILITY IMAP4rev1] scripted\r\n";
    const std::string c = command;
    r.script = imapServer([c](const std::string& line, ScriptedServer& s, bool* handled) {
      if (!has(line, c.c_str())) return true;
      *handled = true;
      return trickle(s, "* OK [ALERT] slow ");
    });
    r.drive = [](unsigned port) {
      MCOIMAPSession imap;
      setUp(imap, port, kConnectionTypeClear);
      MCOIMAPMessageList list;
      // One call serves both rows: it selects the folder and then fetches, so either command can
      // be the one that gets the slow answer.
      return imap.fetchMessagesByUID(QStringLiteral("INBOX"), 1, MCOIndexSet::indexSetWithIndex(1), &list);
    };
    r.code = MailErrorTimeout;
    r.text = mailTextStalled().toStdString();
    rows.push_back(r);
  }
  {
    // A failed step on a silent link costs one time-out: the link is closed without LOGOUT.
    Row r;
    r.name = "imap_silent_select_closes_without_logout";
    r.greeting = "* OK [CAPABILITY IMAP4rev1] scripted\r\n";
    r.script = imapServer([](const std::string& line, ScriptedServer&, bool* handled) {
      // Marking the line as taken without sending anything keeps the script from giving its usual
      // answer, so the server stays silent on an open link.
      if (has(line, " SELECT ")) *handled = true;  // and never a word
      return true;
    });
    r.drive = [](unsigned port) {
      MCOIMAPSession imap;
      // The stall window is set to a minute so that the read time-out of one second is the limit
      // that ends this wait. A LOGOUT would need another answer from the same silent server and
      // cost a second time-out.
      setUp(imap, port, kConnectionTypeClear, 1000, 60000);
      return imap.folderInfo(QStringLiteral("INBOX"), nullptr);
    };
    r.code = MailErrorTimeout;
    r.unseen = {"LOGOUT"};
    rows.push_back(r);
  }
  {
    // On a healthy link the goodbye is polite, and waits briefly for a server that never answers it.
    Row r;
    r.name = "imap_polite_logout_waits_briefly";
    r.greeting = "* OK [CAPABILITY IMAP4rev1] scripted\r\n";
    r.script = imapServer([](const std::string& line, ScriptedServer&, bool* handled) {
      if (has(line, " LOGOUT")) *handled = true;  // never answered
      return true;
    });
    r.drive = [](unsigned port) {
      MCOIMAPSession imap;
      // Both limits are a minute, so a goodbye that is over in less than 20 seconds shows that
      // disconnect() has a shorter wait of its own. The clock starts just before that call and
      // leaves out the time to connect and select.
      setUp(imap, port, kConnectionTypeClear, 60000, 60000);
      if (Error e = imap.folderInfo(QStringLiteral("INBOX"), nullptr)) return e;
      const auto began = std::chrono::steady_clock::now();
      imap.disconnect();
      EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));  // not the minute's time-out
      return Error();
    };
    r.code = 0;
    r.seen = {"LOGOUT"};
    rows.push_back(r);
  }
  // The bulk body fetch: sets of UIDs pipelined, each answer bounded in size and time, an answer
  // out of step ending the call; the handler never sees a UID that was not asked for.
  auto bodiesOfUidOne = [](unsigned port) {
    MCOIMAPSession imap;
    setUp(imap, port, kConnectionTypeClear);
    // The second number counts the UIDs after the first, so RangeMake(1, 0) is UID 1 alone, and
    // RangeMake(1, 2) in the rows below is 1 to 3.
    const std::vector<MCOIndexSet> sets{MCOIndexSet::indexSetWithRange(RangeMake(1, 0))};
    std::set<uint32_t> handed;
    const auto began = std::chrono::steady_clock::now();
    const Error e = imap.fetchMessageBodiesByUID(QStringLiteral("INBOX"), sets,
                                                 [&handed](uint32_t uid, QByteArray, qint64) { handed.insert(uid); });
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));  // not the minute's time-out
    for (const uint32_t uid : handed) EXPECT_EQ(uid, 1u) << "a body the call did not ask for";
    return e;
  };
  // Adds one row that runs the driver above against a fixed answer. An empty answer stands for a
  // server that never replies. The rows are held by reference, so this can be called only while
  // the list is being built.
  auto bodiesRow = [&](const char* name, std::string answer, int code) {
    Row r;
    r.name = name;
    r.greeting = "* OK [CAPABILITY IMAP4rev1] scripted\r\n";
    r.script = imapServer([answer](const std::string& line, ScriptedServer& s, bool* handled) {
      if (!has(line, " UID FETCH ")) return true;
      *handled = true;
      if (answer.empty()) return true;  // silent
      std::string text = answer;
      for (size_t at; (at = text.find("{tag}")) != std::string::npos;) text.replace(at, 5, tagOf(line));
      return s.send(text);
    });
    r.drive = bodiesOfUidOne;
    r.code = code;
    r.seen = {"UID FETCH 1"};
    rows.push_back(r);
  };
  // One message's literal of 50 MB is held once, as it was read; one of 500 MB, past what may be
  // kept, is refused at its announcement and read past without being held, and the session stays
  // in step. Whole messages one at a time and in sets alike; the peak resident memory above what
  // the program held before is measured by the kernel.
  for (const bool inSets : {false, true}) {
    for (const qint64 megabytes : {qint64(50), qint64(500)}) {
      Row r;
      r.name = "imap_body_literal_of_" + std::to_string(megabytes) + "mb" + (inSets ? "_in_sets" : "_alone");
      r.greeting = "* OK [CAPABILITY IMAP4rev1] scripted\r\n";
      // The shift makes these binary megabytes: 50 gives 52428800 bytes and 500 gives 524288000.
      const qint64 bytes = megabytes << 20;
      r.script = imapServer([bytes](const std::string& line, ScriptedServer& s, bool* handled) {
        if (!has(line, " UID FETCH ")) return true;
        *handled = true;
        if (!s.send("* 1 FETCH (UID 1 BODY[] {" + std::to_string(bytes) + "}\r\n")) return false;
        // Lines of 80 bytes are added until the piece reaches 1 MiB, which takes 13108 lines or
        // 1048640 bytes, and the piece is then cut to exactly 1048576. Sending one piece again and
        // again keeps the server, which shares this process, from adding the whole message to the
        // memory being measured.
        std::string piece;
        while (piece.size() < (size_t(1) << 20)) piece += std::string(78, 'x') + "\r\n";
        piece.resize(size_t(1) << 20);
        for (qint64 left = bytes; left > 0; left -= qint64(piece.size()))
          if (!s.send(left >= qint64(piece.size()) ? piece : piece.substr(0, size_t(left)))) return false;
        return s.send(")\r\n" + tagOf(line) + " OK done\r\n");
      });
      r.drive = [bytes, inSets](unsigned port) {
        MCOIMAPSession imap;
        setUp(imap, port, kConnectionTypeClear);
        // Connecting and selecting come before the first measurement, so the memory they take is
        // not charged to the message. The peak is reset after that, or an earlier and higher one
        // would count.
        if (Error e = imap.folderInfo(QStringLiteral("INBOX"), nullptr)) return e;
        const qint64 before = residentBytes();
        EXPECT_TRUE(resetPeak());
        QByteArray data;
        qint64 announced = 0;
        Error e;
        if (inSets) {
          e = imap.fetchMessageBodiesByUID(QStringLiteral("INBOX"), {MCOIndexSet::indexSetWithIndex(1)},
                                           [&](uint32_t, QByteArray body, qint64 size) {
                                             // The body is moved, not copied: a copy made by the
                                             // test would itself hold the message twice and break
                                             // the limit below.
                                             data = std::move(body);
                                             announced = size;
                                           });
        } else {
          e = imap.fetchMessageByUID(QStringLiteral("INBOX"), 1, &data, size_t(200) << 20);  // the store's limit
          // A refused message leaves no data, so its size is taken from the error. In sets the
          // handler is called for a refused message too, with an empty body and the announced
          // size.
          announced = e.code == MailErrorMessageTooLarge ? e.userInfo.value(kMailMessageBytesKey).toLongLong() : data.size();
        }
        const qint64 above = peakResidentBytes() - before;
        EXPECT_EQ(announced, bytes);
        // The 50 MB message may add at most 1.3 times its size, about 68 million bytes, which
        // leaves no room for a second copy. The 500 MB one must come back empty and may add no
        // more than 64 MiB, far less than its length.
        if (bytes <= (qint64(200) << 20)) {
          EXPECT_EQ(data.size(), bytes);
          if (kResidentMemoryTells) {
            EXPECT_LE(double(above), 1.3 * double(bytes)) << "the message's bytes were held more than once: " << above;
          }
        } else {
          EXPECT_TRUE(data.isEmpty());
          if (kResidentMemoryTells) {
            EXPECT_LE(above, qint64(64) << 20) << "a literal too large to keep was held: " << above;
          }
        }
        // The answer was read to its end: the session goes on.
        EXPECT_TRUE(imap.folderInfo(QStringLiteral("INBOX"), nullptr).ok());
        EXPECT_FALSE(imap.isDisconnected());
        return e;
      };
      // A message that is too large is an error when fetched alone. In a set it is not, because
      // the other bodies of the call can still be delivered, so that row expects 0.
      r.code = megabytes > 200 && !inSets ? int(MailErrorMessageTooLarge) : 0;
      r.seen = {"UID FETCH 1"};
      r.seenOnce = 1;
      rows.push_back(r);
    }
  }
  bodiesRow("imap_bodies_literal_past_the_budget", "* 1 FETCH (UID 1 BODY[] {4000000000}\r\nabc", MailErrorParse);
  bodiesRow("imap_bodies_silent", "", kAnyError);
  // The body is sound but the line that should end the command carries the tag Z999, which belongs
  // to no command of this session. The call must fail and not wait for its own tag past the time
  // limits.
  bodiesRow("imap_bodies_tagged_answer_out_of_step", "* 1 FETCH (UID 1 BODY[] {5}\r\nhello)\r\nZ999 OK not yours\r\n",
            kAnyError);
  // The call may succeed with nothing handed over or refuse the answer as unreadable; the driver
  // checks that UID 99 does not reach the handler.
  bodiesRow("imap_bodies_a_uid_not_asked_for", "* 1 FETCH (UID 99 BODY[] {5}\r\nhello)\r\n{tag} OK done\r\n",
            kOkOrUnreadable);
  // Header answers whose UID cannot be read, or that name a message not asked for: the command
  // still succeeds with the other messages, and the one passed over is said, with why (the folder
  // check logs it, asks for it again and, after its tries, says it could not be read).
  const char* unreadableUids[][3] = {
      {"uid_0", "0", "UID 0"},
      {"uid_negative", "-1", "bad UID"},
      {"uid_not_numeric", "abc", "bad UID"},
      {"uid_past_2_to_the_32", "4294967296", "bad UID"},
      {"uid_not_asked_for", "99", "UID 99, which was not asked for"},
  };
  // The odd answer stands between two good ones, so the rows also show that reading goes on after
  // it. The value 4294967296 would be 0 if cut to 32 bits and has to be refused as a bad UID
  // instead.
  for (const auto& [name, uid, why] : unreadableUids) {
    Row r;
    r.name = std::string("imap_header_answer_") + name;
    r.greeting = "* OK [CAPABILITY IMAP4rev1] scripted\r\n";
    const std::string second = uid;
    r.script = imapServer([second](const std::string& line, ScriptedServer& s, bool* handled) {
      if (!has(line, " UID FETCH ")) return true;
      *handled = true;
      auto answer = [](int n, const std::string& u) {
        return "* " + std::to_string(n) + " FETCH (UID " + u + " FLAGS () INTERNALDATE \"01-Jan-2024 10:00:00 +0000\")\r\n";
      };
      return s.send(answer(1, "1") + answer(2, second) + answer(3, "3") + tagOf(line) + " OK done\r\n");
    });
    const std::string reason = why;
    r.drive = [reason](unsigned port) {
      MCOIMAPSession imap;
      setUp(imap, port, kConnectionTypeClear);
      MCOIMAPMessageList list;
      const Error e = imap.fetchMessagesByUID(QStringLiteral("INBOX"),
                                              MCOIMAPMessagesRequestKindFlags | MCOIMAPMessagesRequestKindInternalDate,
                                              MCOIndexSet::indexSetWithRange(RangeMake(1, 2)), &list);
      std::vector<uint32_t> kept;
      for (const MCOIMAPMessagePtr& m : list) kept.push_back(m->uid());
      // Messages 1 and 3 stay in the list, and the second is left out altogether, as there is no
      // usable UID to keep it under.
      EXPECT_EQ(kept, (std::vector<uint32_t>{1, 3}));
      // Taking the notes also empties them, so a second call finds nothing and one message is not
      // reported twice. The note names the message by its number in the folder, since its UID is
      // the part in doubt.
      const QStringList passed = imap.takePassedOver();
      EXPECT_EQ(passed.size(), 1) << passed.join(QLatin1Char('\n')).toStdString();
      if (!passed.isEmpty()) {
        EXPECT_TRUE(passed.front().contains(QStringLiteral("message 2"))) << passed.front().toStdString();
        EXPECT_TRUE(passed.front().contains(QString::fromStdString(reason))) << passed.front().toStdString();
      }
      EXPECT_TRUE(imap.takePassedOver().isEmpty()) << "said once";
      return e;
    };
    r.code = 0;
    rows.push_back(r);
  }
  // The first sync's header answers, by message number, where the second is refused for what it
  // holds: it stands in the answer by its UID with why, unread, beside the two read; the folder
  // check counts it as passed over, as it counts a number answered with no readable UID.
  struct Refused {
    const char* name;
    std::string item;  // the second answer's item in place of its flags
    const char* why;
  };
  std::string parts = "BODYSTRUCTURE (";
  // The parts lie side by side in one multipart, so this structure is wide where nested() is deep,
  // and a limit on depth alone would let it through.
  for (int i = 0; i < 10001; ++i) parts += "(\"text\" \"plain\" NIL NIL NIL \"7bit\" 1 1)";
  parts += " \"mixed\")";
  // Five MiB of one letter. The announced length adds 5 for the "X: " before it and the line end
  // after it, 5242885 bytes in all; a wrong count would put the rest of the answer out of step and
  // test something else.
  const std::string bigHeader(size_t(5) << 20, 'x');
  const Refused refused[] = {
      {"header_past_the_limit", "FLAGS () BODY[HEADER] {" + std::to_string(bigHeader.size() + 5) + "}\r\nX: " + bigHeader + "\r\n",
       "larger than allowed"},
      {"bodystructure_of_10001_parts", "FLAGS () " + parts, "part"},
      {"flags_not_a_list", "FLAGS garbage", "bad flags"},
  };
  for (const Refused& c : refused) {
    Row r;
    r.name = std::string("imap_first_sync_header_answer_") + c.name;
    r.greeting = "* OK [CAPABILITY IMAP4rev1] scripted\r\n";
    const std::string item = c.item;
    r.script = imapServer([item](const std::string& line, ScriptedServer& s, bool* handled) {
      // A fetch by message number is sent without the word UID, so the shorter " FETCH " is looked
      // for here.
      if (!has(line, " FETCH ")) return true;
      *handled = true;
      auto answer = [](int n, const std::string& what) {
        return "* " + std::to_string(n) + " FETCH (UID " + std::to_string(n) + " " + what +
               " INTERNALDATE \"01-Jan-2024 10:00:00 +0000\")\r\n";
      };
      return s.send(answer(1, "FLAGS ()") + answer(2, item) + answer(3, "FLAGS ()") + tagOf(line) + " OK done\r\n");
    });
    const std::string reason = c.why;
    r.drive = [reason](unsigned port) {
      MCOIMAPSession imap;
      setUp(imap, port, kConnectionTypeClear);
      MCOIMAPMessageList list;
      const Error e = imap.fetchMessagesByNumber(QStringLiteral("INBOX"),
                                                 MCOIMAPMessagesRequestKindFlags | MCOIMAPMessagesRequestKindInternalDate,
                                                 MCOIndexSet::indexSetWithRange(RangeMake(1, 2)), &list);
      std::vector<uint32_t> read, unread;
      // Each message goes into one of two lists. In contrast to the rows with a bad UID above, the
      // refused message has a readable one, so it stays in the result, marked as unreadable, and
      // takePassedOver() is not asked.
      for (const MCOIMAPMessagePtr& m : list) (m->isUnreadable() ? unread : read).push_back(m->uid());
      EXPECT_EQ(read, (std::vector<uint32_t>{1, 3}));
      EXPECT_EQ(unread, (std::vector<uint32_t>{2}));
      for (const MCOIMAPMessagePtr& m : list) {
        if (!m->isUnreadable()) continue;
        EXPECT_EQ(m->sequenceNumber(), 2u);
        EXPECT_TRUE(m->unreadableReason().contains(QString::fromStdString(reason))) << m->unreadableReason().toStdString();
      }
      return e;
    };
    r.code = 0;
    rows.push_back(r);
  }
  // A flag change of another message in the same answers is news, not a message passed over.
  {
    Row r;
    r.name = "imap_header_answer_beside_another_messages_flags";
    r.greeting = "* OK [CAPABILITY IMAP4rev1] scripted\r\n";
    // Message 7 has a UID that was not asked for and message 8 has none at all, yet neither may be
    // noted as passed over. Both carry flags alone, while UID 99 in the row above comes with a
    // date too.
    r.script = imapServer(answering(" UID FETCH ", "* 1 FETCH (UID 1 FLAGS ())\r\n* 7 FETCH (UID 70 FLAGS (\\Seen))\r\n"
                                                   "* 8 FETCH (FLAGS (\\Seen))\r\n{tag} OK done\r\n"));
    r.drive = [](unsigned port) {
      MCOIMAPSession imap;
      setUp(imap, port, kConnectionTypeClear);
      MCOIMAPMessageList list;
      const Error e = imap.fetchMessagesByUID(QStringLiteral("INBOX"), MCOIMAPMessagesRequestKindFlags,
                                              MCOIndexSet::indexSetWithIndex(1), &list);
      EXPECT_EQ(list.size(), 1u);
      EXPECT_TRUE(imap.takePassedOver().isEmpty());
      return e;
    };
    r.code = 0;
    rows.push_back(r);
  }
  // A server that answers its greeting and then nothing: the step ends after one stall window,
  // with the stall's words, and the next step on the session fails without a second wait (the
  // account's check ends there too).
  {
    Row r;
    r.name = "imap_silent_after_the_greeting";
    r.greeting = "* OK [CAPABILITY IMAP4rev1] scripted\r\n";
    // This does not go through imapServer, so no command gets even a BAD. The stall window of 600
    // ms is shorter than the read time-out of 3000 ms and ends the wait first, hence the stall's
    // words.
    r.script = [](const std::string&, ScriptedServer&) { return true; };
    r.drive = imapSelect(kConnectionTypeClear);
    r.code = MailErrorTimeout;
    r.text = mailTextStalled().toStdString();
    r.seen = {" LOGIN "};
    // The driver tries the folder a second time, and a single LOGIN in the record shows that this
    // try does not log in again on the dead link.
    r.seenOnce = 1;
    rows.push_back(r);
  }
  // The check of a folder the session has selected is a NOOP, not a second SELECT; a refused
  // NOOP is the check's error.
  rows.push_back({
      .name = "imap_check_of_the_selected_folder_refused",
      .greeting = "* OK [CAPABILITY IMAP4rev1] scripted\r\n",
      .script = imapServer(answering(" NOOP", "{tag} BAD not now\r\n")),
      .drive =
          [](unsigned port) {
            // The first call selects INBOX with the usual answers and the check follows on the
            // same session. Counting SELECT once is what shows that the check did not open the
            // folder again.
            MCOIMAPSession imap;
            setUp(imap, port, kConnectionTypeClear);
            if (Error e = imap.folderInfo(QStringLiteral("INBOX"), nullptr)) return e;
            return imap.checkFolder(QStringLiteral("INBOX"));
          },
      .code = kAnyError,
      .seen = {" SELECT ", " NOOP"},
      .seenOnce = 1
  });
  rows.push_back({
      .name = "imap_baseline",
      .greeting = "* OK [CAPABILITY IMAP4rev1] scripted\r\n",
      .script = imapServer(kAsUsual),
      .drive = imapSelect(kConnectionTypeClear),
      .code = 0,
      .seen = {"LOGIN", "SELECT"}
  });
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Imap, HostileSessionTable, ::testing::ValuesIn(imapRows()), rowName);

// The gate itself: before TLS, where TLS was asked, a line that is not a hand-shake command does
// not leave, whichever code writes it.
TEST(MailStreamGate, HoldsBackEveryCommandButTheHandshakesBeforeTls) {
  // The server only greets and never answers, which is enough: the test is about what leaves the
  // client, not about replies.
  ScriptedServer server("* OK hi\r\n", [](const std::string&, ScriptedServer&) { return true; });
  auto link = MailStream::create();
  // The list has to be in place before the link is opened, so that it already holds for the first
  // line written.
  link->setClearTextCommands({"CAPABILITY", "STARTTLS"}, true);
  MailEndpoint ep{QStringLiteral("127.0.0.1"), server.port(), kConnectionTypeStartTLS, 5, true};
  mailstream* stream = nullptr;
  ASSERT_TRUE(link->open(ep, &stream).ok());
  const char ok[] = "a1 CAPABILITY\r\n";
  // The minus one leaves out the NUL at the end of the array, which is not part of the command.
  EXPECT_GE(mailstream_write(stream, ok, sizeof ok - 1), 0);
  EXPECT_GE(mailstream_flush(stream), 0);
  const char secret[] = "a2 LOGIN alice pw\r\n";
  // The result is not checked here because a buffered write may succeed without anything leaving;
  // the refusal has to show at the flush, which must fail.
  mailstream_write(stream, secret, sizeof secret - 1);
  EXPECT_LT(mailstream_flush(stream), 0);
  EXPECT_EQ(link->failure().description, mailTextClearTextRefused());
  mailstream_close(stream);
  // The server's own record is the real proof: an error on the client's side would not help if the
  // line had gone out before it was raised.
  EXPECT_EQ(server.received().find("LOGIN"), std::string::npos);
}

}  // namespace
}  // namespace skylark
