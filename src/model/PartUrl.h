// The only address by which a message page refers to one of the message's parts: our own scheme,
// naming the message (account and row id) and the part's place in its part list. The page never
// sees a file path; the web view's scheme handler resolves the part inside the message's folder.
//
//   skylark-part://a<account row id>/<message row id>/<part index>
//
// The web view's scheme handler serves it only with the token of the page it was issued to, which
// the page's markup pass adds; the form itself is the web layer's (platform/web/MessageUrl.h),
// and a test holds the two together.
// A message that no store holds (an opened file) is named by a row of its own (MessagePageRow).
#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace skylark {

class LightModel;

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

// The row a message's page and part addresses name: its row id, or for a message no store holds
// (an opened file, a winmail.dat shown as a message) a number of its own for as long as it lives,
// far above any store's, so two of them never share one. 0 for a record no shared pointer owns.
qint64 MessagePageRow(const LightModel& message);

}  // namespace skylark
