// A loopback server for transcript tests: one connection served on its own thread, each line
// the client sends handed to a script that answers through send(); everything the client sent is
// kept, so a test can check the exact bytes and that nothing else was sent.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/mail/MCOIMAPSession.h"

namespace skylark::testing {

// A socket listening on 127.0.0.1, at a port the system chooses.
inline int listenOnLoopback(unsigned* port, int backlog = 1) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(fd, backlog);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

class ScriptedServer {
 public:
  using Script = std::function<bool(const std::string& line, ScriptedServer& server)>;
  // What the server does first, in place of a fixed greeting (a trickle, say); false ends.
  using Opening = std::function<bool(ScriptedServer& server)>;
  ScriptedServer(Opening opening, Script script) : ScriptedServer(std::string(), std::move(script), std::move(opening)) {}
  ScriptedServer(std::string greeting, Script script, Opening opening = {})
      : greeting_(std::move(greeting)), script_(std::move(script)), opening_(std::move(opening)) {
    listen_ = listenOnLoopback(&port_);
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedServer() {
    ::shutdown(listen_, SHUT_RDWR);
    {
      // A connection accepted after this is shut down by the serving thread itself.
      std::lock_guard lock(mutex_);
      stopping_ = true;
      if (client_ >= 0) ::shutdown(client_, SHUT_RDWR);
    }
    thread_.join();
    ::close(listen_);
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
  // Every line the client sent so far, each with its CRLF.
  std::string received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void serve() {
    const int accepted = ::accept(listen_, nullptr, nullptr);
    if (accepted < 0) return;
    {
      std::lock_guard lock(mutex_);
      client_ = accepted;
      if (stopping_) ::shutdown(accepted, SHUT_RDWR);
    }
    if (!greeting_.empty()) send(greeting_);
    if (opening_ && !opening_(*this)) return;
    std::string buffer;
    char chunk[4096];
    for (;;) {
      const size_t nl = buffer.find("\r\n");
      if (nl != std::string::npos) {
        const std::string line = buffer.substr(0, nl);
        buffer.erase(0, nl + 2);
        {
          std::lock_guard lock(mutex_);
          received_ += line + "\r\n";
        }
        if (!script_(line, *this)) return;
        continue;
      }
      const ssize_t r = ::recv(client_, chunk, sizeof chunk, 0);
      if (r <= 0) return;
      buffer.append(chunk, size_t(r));
    }
  }

  std::string greeting_;
  Script script_;
  Opening opening_;
  int listen_ = -1;
  std::atomic<int> client_{-1};  // set by the serving thread under mutex_, shut down by the test's
  bool stopping_ = false;         // under mutex_
  unsigned port_ = 0;
  std::atomic<size_t> sent_{0};
  mutable std::mutex mutex_;
  std::string received_;
  std::thread thread_;
};

inline std::string tagOf(const std::string& line) { return line.substr(0, line.find(' ')); }

// An IMAP session to a scripted server on `port`, with a throw-away login and the time limit given.
inline std::unique_ptr<MCOIMAPSession> scriptedImapSession(unsigned port, int timeoutSeconds = 10) {
  auto s = std::make_unique<MCOIMAPSession>();
  s->setHostname(QStringLiteral("127.0.0.1"));
  s->setPort(port);
  s->setUsername(QStringLiteral("u"));
  s->setPassword(QStringLiteral("p"));
  s->setTimeout(timeoutSeconds);
  return s;
}

}  // namespace skylark::testing
