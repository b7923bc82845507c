// The guard over IMAP answers: the same verdict and the same names with a NUL whatever pieces the
// stream arrives in, since it takes runs of bytes at once where it can.
#include "platform/mail/ImapAnswerGuard.h"

#include <gtest/gtest.h>

#include <string>

namespace skylark {
namespace {

using namespace std::string_literals;

struct GuardCase {
  const char* name;
  std::string answer;
  bool refused;
  QList<QByteArray> nulStrings;
};

// The answer fed in pieces of `piece` bytes: whether it was refused, and the names it kept.
std::pair<bool, QList<QByteArray>> fed(const std::string& answer, size_t piece) {
  ImapAnswerGuard guard;
  bool refused = false;
  for (size_t at = 0; at < answer.size() && !refused; at += piece)
    refused = !guard.feed(answer.data() + at, std::min(piece, answer.size() - at)).ok();
  return {refused, guard.takeStringsWithNul()};
}

TEST(ImapAnswerGuardTest, TheVerdictAndTheNamesDoNotDependOnThePieces) {
  const std::string deep = "* 1 FETCH (ENVELOPE " + std::string(200, '(') + std::string(200, ')') + ")\r\n";
  const std::string longHead = "* LIST () \"/\" " + std::string(300, 'x') + " \"a\\\"b\" {3}\r\nA\0B\r\n"s;
  const GuardCase cases[] = {
      {"a literal name with a NUL", "* LIST () \"/\" {7}\r\nA\0B/C\0D\r\nA1 OK done\r\n"s, false, {QByteArray("A\0B/C\0D", 7)}},
      {"a quoted name with a NUL and escapes", "* LIST () \"/\" \"x\\\"y\0z\\\\\"\r\n"s, false, {QByteArray("x\"y\0z\\", 6)}},
      {"names without NUL are not kept", "* LIST () \"/\" \"INBOX\" {5}\r\nWork/\r\n", false, {}},
      {"a quoted name cut by a line end", "* LIST () \"/\" \"a\0b\r\n* OK next\r\n"s, false, {QByteArray("a\0b\r", 4)}},
      {"a NUL name past the kept size", "* LIST () \"/\" {1100}\r\n" + std::string(1099, 'n') + "\0\r\n"s, false, {}},
      {"nesting past the limit, far into a line", deep, true, {}},
      {"unquoted text past the head, then strings", longHead, false, {QByteArray("A\0B", 3)}},
  };
  for (const GuardCase& c : cases) {
    for (size_t piece : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(64), c.answer.size()}) {
      const auto [refused, names] = fed(c.answer, piece);
      EXPECT_EQ(refused, c.refused) << c.name << ", pieces of " << piece;
      if (!c.refused) EXPECT_EQ(names, c.nulStrings) << c.name << ", pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace skylark
