// The options checked before the application object exists.
#include <gtest/gtest.h>

#include "app/logic/CommandLine.h"

namespace skylark {
namespace {

using Action = CommandLine::Action;

// One row of the table: arguments leaves out the program name, and textContains is a fragment that
// must appear in the resulting text.
struct Case {
  const char* name;
  QStringList arguments;
  Action action;
  const char* textContains;
};

// The rows also fix precedence. Arguments are judged from left to right, so an unknown option
// before "--help" is an error while a file before it is not. An option that takes a value swallows
// the next argument, so "-qwindowtitle --help" runs the application instead of printing help.
TEST(CommandLine, AnswersHelpVersionAndRefusesUnknownOptions) {
  const std::vector<Case> cases = {
      {"nothing", {}, Action::Run, ""},
      {"files and links", {"a.eml", "mailto:x@example.com", "skylark://compose"}, Action::Run, ""},
      {"own options", {"--compose", "--show", "--get-new-mail", "--safe-mode", "--background"}, Action::Run, ""},
      {"attach files", {"--attach", "a.pdf", "b.png"}, Action::Run, ""},
      {"qt flag", {"-reverse"}, Action::Run, ""},
      {"qt valued, next", {"-platform", "offscreen"}, Action::Run, ""},
      {"qt valued, two dashes, inline", {"--style=fusion"}, Action::Run, ""},
      {"qt valued, value looks like option", {"-qwindowtitle", "--help"}, Action::Run, ""},
      {"qt valued without value", {"-platform"}, Action::Error, "needs a value"},
      {"help", {"--help"}, Action::Help, "Usage: skylark"},
      {"short help", {"-h"}, Action::Help, "--get-new-mail"},
      {"version", {"--version"}, Action::Version, "Skylark 9.8.7"},
      {"short version", {"-v"}, Action::Version, "Skylark 9.8.7"},
      {"help after a file", {"a.eml", "--help"}, Action::Help, "Usage:"},
      {"unknown", {"--frobnicate"}, Action::Error, "unknown option '--frobnicate'"},
      {"unknown single dash", {"-x"}, Action::Error, "unknown option '-x'"},
      {"unknown before help", {"--frobnicate", "--help"}, Action::Error, "Try 'skylark --help'"},
      {"after --, anything is a file", {"--", "--help", "-x"}, Action::Run, ""},
      {"web engine's own", {"--webEngineArgs", "--disable-gpu", "--help"}, Action::Run, ""},
      {"a lone dash is a file name", {"-"}, Action::Run, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The program name and version are passed in, which is where "Usage: skylark" and "Skylark
    // 9.8.7" in the table come from.
    const CommandLine line = CommandLine::parse(c.arguments, QStringLiteral("skylark"), QStringLiteral("9.8.7"));
    EXPECT_EQ(line.action, c.action);
    EXPECT_TRUE(line.text.contains(QString::fromUtf8(c.textContains))) << line.text.toStdString();
    // Help and version exit with 0, as a normal run does; only a refused command line gives 2.
    EXPECT_EQ(line.exitCode(), c.action == Action::Error ? 2 : 0);
  }
}

}  // namespace
}  // namespace skylark
