// A launch's arguments sorted into links, files to open and files to attach.
#include "app/logic/LaunchArguments.h"

#include <gtest/gtest.h>

namespace skylark {
namespace {

// Checks how a launch's argument list is split into three lists, and how relative paths are
// rewritten when the list is handed on. The parser reads left to right with a base folder for
// relative names, and a switch seen earlier changes where later paths go. The second test parses
// the same list directly and after rewriting, and expects equal results.
TEST(LaunchArguments, SortingTable) {
  const LaunchArguments a = LaunchArguments::parse(
      {QStringLiteral("MAILTO:a@example.org"), QStringLiteral("skylark://open?mail=x"), QStringLiteral("file:///tmp/a.eml"),
       QStringLiteral("b.pdf"), QStringLiteral("--show"), QStringLiteral("https://example.org/x"), QStringLiteral("--attach"),
       QStringLiteral("/tmp/c.txt"), QStringLiteral("file:///tmp/d%20e.txt"), QStringLiteral("--"), QStringLiteral("--odd")},
      QStringLiteral("/home/u"));
  // The scheme is matched without regard to case, while the link's text is kept exactly as given,
  // capitals included.
  EXPECT_EQ(a.links, (QStringList{QStringLiteral("MAILTO:a@example.org"), QStringLiteral("skylark://open?mail=x")}));
  EXPECT_EQ(a.files, (QStringList{QStringLiteral("/tmp/a.eml"), QStringLiteral("/home/u/b.pdf")}));
  // After "--attach" the paths land here instead of in files. "%20" is decoded to a space, and
  // "--" ends the options, so "--odd" becomes a file name under the base folder.
  EXPECT_EQ(a.attach, (QStringList{QStringLiteral("/tmp/c.txt"), QStringLiteral("/tmp/d e.txt"), QStringLiteral("/home/u/--odd")}));
  EXPECT_TRUE(LaunchArguments::parse({QStringLiteral("--show")}, QStringLiteral("/")).empty());
}

TEST(LaunchArguments, ForwardedPathsAreMadeAbsoluteAndTheRestKept) {
  const QStringList given{QStringLiteral("mailto:a@example.org"), QStringLiteral("--attach"), QStringLiteral("../c.txt"),
                          QStringLiteral("file:///tmp/a.eml"), QStringLiteral("--get-new-mail"), QStringLiteral("b.eml"),
                          QStringLiteral("https://example.org/x"), QStringLiteral("/abs/d.pdf")};
  // "../c.txt" climbs out of docs to /home/u/c.txt, while switches, URLs and absolute paths pass
  // through untouched.
  EXPECT_EQ(LaunchArguments::withAbsolutePaths(given, QStringLiteral("/home/u/docs")),
            (QStringList{QStringLiteral("mailto:a@example.org"), QStringLiteral("--attach"), QStringLiteral("/home/u/c.txt"),
                         QStringLiteral("file:///tmp/a.eml"), QStringLiteral("--get-new-mail"),
                         QStringLiteral("/home/u/docs/b.eml"), QStringLiteral("https://example.org/x"),
                         QStringLiteral("/abs/d.pdf")}));
  // Read back where they were written, they name the same files.
  const LaunchArguments there = LaunchArguments::parse(given, QStringLiteral("/home/u/docs"));
  // The different base folder proves that no relative path is left after the rewriting.
  const LaunchArguments here =
      LaunchArguments::parse(LaunchArguments::withAbsolutePaths(given, QStringLiteral("/home/u/docs")), QStringLiteral("/elsewhere"));
  EXPECT_EQ(here.files, there.files);
  EXPECT_EQ(here.attach, there.attach);
}

}  // namespace
}  // namespace skylark
