// The only address by which a message page refers to one of the message's parts: our own scheme,
// naming the message (account and row id) and the part's place in its part list. The page never
// sees a file path; the web view's scheme handler resolves the part inside the message's folder.
//
//   skylark-part://message/<account row id>/<message row id>/<part index>
//
// A message that is not stored (an opened file) has row id 0; its page is served by the window
// that holds its record.
#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace skylark {

struct PartRef {
  qint64 account = 0;
  qint64 rowid = 0;
  qint64 index = 0;
  bool operator==(const PartRef&) const = default;
};

inline constexpr char kPartUrlScheme[] = "skylark-part";

QString PartUrl(const PartRef& ref);
// Nothing for anything but a well-formed part address.
std::optional<PartRef> ParsePartUrl(QStringView url);

}  // namespace skylark
