// Whether an address a connection would go to is on the public internet. Fetches made for what
// mail names (a sender's site, a picture service) must never reach the user's own machine or
// network: loopback, private and shared ranges, link-local (the cloud's metadata address among
// them), unique-local IPv6, multicast, broadcast and the unspecified address are refused, and an
// IPv4 address carried in IPv6 (mapped, compatible, NAT64's well-known prefix) is judged as the
// IPv4 address it carries.
#pragma once

#include <QString>

struct sockaddr;

namespace skylark::http {

bool isPublicAddress(const sockaddr* address);
// The same of an address in text ("10.0.0.1", "::ffff:127.0.0.1"); false for text that is no
// address at all.
bool isPublicAddress(const QString& text);
// The address in text, for messages ("" for a family other than IPv4 and IPv6).
QString addressText(const sockaddr* address);

}  // namespace skylark::http
