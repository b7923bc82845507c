// Whether an address is on the public internet.
#include "platform/net/PublicAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace skylark::http {

namespace {

// Takes the four octets in network order. Anything not refused by a range below counts as public,
// so a new special range needs a line of its own.
bool publicV4(const unsigned char a[4]) {
  const unsigned b0 = a[0], b1 = a[1], b2 = a[2];
  if (b0 == 0 || b0 == 10 || b0 == 127) return false;          // this network, private, loopback
  // The mask keeps the top two bits of the second octet: 100.64 to 100.127 are refused, 100.128 is
  // public.
  if (b0 == 100 && (b1 & 0xc0) == 64) return false;            // shared address space 100.64/10
  if (b0 == 169 && b1 == 254) return false;                    // link-local (and the metadata address)
  // Keeps the upper four bits, which matches second octets 16 to 31. The 198.18 test below does
  // the same with seven bits, matching 18 and 19.
  if (b0 == 172 && (b1 & 0xf0) == 16) return false;            // private 172.16/12
  if (b0 == 192 && b1 == 168) return false;                    // private 192.168/16
  if (b0 == 192 && b1 == 0 && b2 == 0) return false;           // protocol assignments 192.0.0/24
  if (b0 == 198 && (b1 & 0xfe) == 18) return false;            // benchmarking 198.18/15
  if (b0 >= 224) return false;                                 // multicast, reserved, broadcast
  return true;
}

bool publicV6(const unsigned char a[16]) {
  static const unsigned char zeros[16] = {};
  // The unspecified address and loopback.
  if (std::memcmp(a, zeros, 15) == 0 && (a[15] == 0 || a[15] == 1)) return false;
  // IPv4 carried in IPv6: mapped ::ffff:a.b.c.d, compatible ::a.b.c.d, NAT64 64:ff9b::a.b.c.d.
  static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  static const unsigned char nat64[12] = {0, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
  if (std::memcmp(a, mapped, 12) == 0 || std::memcmp(a, zeros, 12) == 0 || std::memcmp(a, nat64, 12) == 0) return publicV4(a + 12);
  if ((a[0] & 0xfe) == 0xfc) return false;                    // unique local fc00::/7
  // The first ten bits decide, so fe80 to febf match here and fec0 to feff on the next line.
  if (a[0] == 0xfe && (a[1] & 0xc0) == 0x80) return false;    // link-local fe80::/10
  if (a[0] == 0xfe && (a[1] & 0xc0) == 0xc0) return false;    // old site-local fec0::/10
  if (a[0] == 0xff) return false;                              // multicast
  if (a[0] == 0x20 && a[1] == 0x01 && a[2] == 0x0d && a[3] == 0xb8) return false;  // documentation
  return true;
}

}  // namespace

// Null and families other than IPv4 and IPv6 count as not public. The pointer must lead to a full
// structure of the family it names, since it is cast on that field alone.
bool isPublicAddress(const sockaddr* address) {
  if (!address) return false;
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    return publicV4(reinterpret_cast<const unsigned char*>(&v4->sin_addr));
  }
  if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    return publicV6(v6->sin6_addr.s6_addr);
  }
  return false;
}

// inet_pton takes only complete numeric addresses, so host names, short forms such as "127.1" and
// bracketed "[::1]" are answered with false.
bool isPublicAddress(const QString& text) {
  const QByteArray ascii = text.trimmed().toLatin1();
  sockaddr_in v4{};
  if (inet_pton(AF_INET, ascii.constData(), &v4.sin_addr) == 1) {
    // The overload called next chooses by family, and inet_pton fills in only the address.
    v4.sin_family = AF_INET;
    return isPublicAddress(reinterpret_cast<const sockaddr*>(&v4));
  }
  sockaddr_in6 v6{};
  if (inet_pton(AF_INET6, ascii.constData(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    return isPublicAddress(reinterpret_cast<const sockaddr*>(&v6));
  }
  return false;
}

QString addressText(const sockaddr* address) {
  // Large enough for either family's longest text, and zeroed so that null or another family gives
  // an empty string.
  char text[INET6_ADDRSTRLEN] = {};
  if (address && address->sa_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  else if (address && address->sa_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
  return QString::fromLatin1(text);
}

}  // namespace skylark::http
