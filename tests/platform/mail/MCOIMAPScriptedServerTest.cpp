// The IMAP session against a scripted loopback server, for what Dovecot will not do on demand:
// a keep-alive "OK" during IDLE, and an answer far larger than any real one.
#include "platform/mail/MCOIMAPMessage.h"
#include "platform/mail/MCOIMAPSession.h"
#include "platform/mail/MailError.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

using namespace skylark;

namespace {

// One connection, served on its own thread: each line received goes to the script, which
// writes what it wants through send().
class ScriptedServer {
 public:
  using Script = std::function<bool(const std::string& line, ScriptedServer& server)>;
  explicit ScriptedServer(Script script) : script_(std::move(script)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_, 1);
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedServer() {
    ::shutdown(listen_, SHUT_RDWR);
    ::close(listen_);
    if (client_ >= 0) ::shutdown(client_, SHUT_RDWR);
    thread_.join();
    if (client_ >= 0) ::close(client_);
  }
  unsigned port() const { return port_; }
  bool send(const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
      const ssize_t r = ::send(client_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (r <= 0) return false;
      done += size_t(r);
    }
    sent_ += done;
    return true;
  }
  size_t bytesSent() const { return sent_; }

 private:
  void serve() {
    client_ = ::accept(listen_, nullptr, nullptr);
    if (client_ < 0) return;
    send("* OK [CAPABILITY IMAP4rev1 IDLE] scripted\r\n");
    std::string buffer;
    char chunk[4096];
    for (;;) {
      const size_t nl = buffer.find("\r\n");
      if (nl != std::string::npos) {
        const std::string line = buffer.substr(0, nl);
        buffer.erase(0, nl + 2);
        if (!script_(line, *this)) return;
        continue;
      }
      const ssize_t r = ::recv(client_, chunk, sizeof chunk, 0);
      if (r <= 0) return;
      buffer.append(chunk, size_t(r));
    }
  }

  Script script_;
  int listen_ = -1;
  int client_ = -1;
  unsigned port_ = 0;
  std::atomic<size_t> sent_{0};
  std::thread thread_;
};

std::string tagOf(const std::string& line) { return line.substr(0, line.find(' ')); }

// Log-in and SELECT answered the same way in every script.
bool common(const std::string& line, ScriptedServer& s) {
  const std::string tag = tagOf(line);
  if (line.find(" LOGIN ") != std::string::npos) return s.send(tag + " OK in\r\n");
  if (line.find(" NOOP") != std::string::npos) return s.send(tag + " OK nothing new\r\n");
  if (line.find(" CAPABILITY") != std::string::npos) return s.send("* CAPABILITY IMAP4rev1 IDLE\r\n" + tag + " OK caps\r\n");
  if (line.find(" SELECT ") != std::string::npos)
    return s.send("* 3 EXISTS\r\n* OK [UIDVALIDITY 7] v\r\n* OK [UIDNEXT 4] n\r\n" + tag + " OK [READ-WRITE] done\r\n");
  if (line.find(" LOGOUT") != std::string::npos) {
    s.send("* BYE bye\r\n" + tag + " OK out\r\n");
    return false;
  }
  return s.send(tag + " BAD unexpected\r\n");
}

std::unique_ptr<MCOIMAPSession> sessionFor(const ScriptedServer& server) {
  auto s = std::make_unique<MCOIMAPSession>();
  s->setHostname(QStringLiteral("127.0.0.1"));
  s->setPort(server.port());
  s->setUsername(QStringLiteral("u"));
  s->setPassword(QStringLiteral("p"));
  s->setTimeout(10);
  s->setMaximumIdleDelay(30);
  return s;
}

TEST(MCOIMAPScriptedServer, KeepAliveDoesNotEndTheIdle) {
  std::atomic<bool> doneBeforeNews{false}, newsSent{false};
  std::string idleTag;
  ScriptedServer server([&](const std::string& line, ScriptedServer& s) {
    if (line.find(" IDLE") != std::string::npos) {
      idleTag = tagOf(line);
      // The keep-alive first, the news only later and in a packet of its own.
      if (!s.send("+ idling\r\n") || !s.send("* OK Still here\r\n")) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      newsSent = true;
      return s.send("* 4 EXISTS\r\n");
    }
    if (line == "DONE") {
      if (!newsSent) doneBeforeNews = true;
      return s.send(idleTag + " OK idle done\r\n");
    }
    return common(line, s);
  });
  auto s = sessionFor(server);
  Error e = s->idle(QStringLiteral("INBOX"), 0);
  EXPECT_TRUE(e.ok()) << e.description.toStdString();
  EXPECT_FALSE(doneBeforeNews.load());
  uint32_t count = 0;
  EXPECT_TRUE(s->messageCount(QStringLiteral("INBOX"), &count).ok());
  EXPECT_EQ(count, 4u);  // the EXISTS read during the IDLE counts
}

TEST(MCOIMAPScriptedServer, OversizedAnswerIsRefusedNotBuffered) {
  ScriptedServer server([&](const std::string& line, ScriptedServer& s) {
    if (line.find(" UID FETCH ") != std::string::npos) {
      // A literal announcing 4 GB, then data without end.
      if (!s.send("* 1 FETCH (UID 1 BODY[HEADER.FIELDS (References)] {4000000000}\r\n")) return false;
      const std::string junk(1 << 20, 'x');
      while (s.bytesSent() < (size_t(200) << 20))
        if (!s.send(junk)) return false;
      return false;
    }
    return common(line, s);
  });
  auto s = sessionFor(server);
  MCOIMAPMessageList list;
  Error e = s->fetchMessagesByUID(QStringLiteral("INBOX"), 15, MCOIndexSet::indexSetWithIndex(1), &list);
  EXPECT_EQ(e.code, MailErrorParse);
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(s->isDisconnected());
  EXPECT_LT(server.bytesSent(), size_t(200) << 20);  // the session stopped reading first
}

}  // namespace
