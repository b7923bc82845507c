// A brand is the first label of the registrable domain, whole: look-alikes are no one's.
#include "contacts/pictures/BrandDomains.h"

#include <gtest/gtest.h>

namespace skylark {
namespace {

TEST(BrandDomains, TheRegistrableDomainsFirstLabelWholeNeverASubstring) {
  const struct {
    const char* input;
    const char* domain;
    const char* brand;
  } cases[] = {
      {"news@google.com", "google.com", "google"},
      {"alerts@mail.google.co.uk", "google.co.uk", "google"},
      {"me@notgoogle.com", "notgoogle.com", ""},
      {"support@google.evil.com", "evil.com", ""},
      {"x@google-security.com", "google-security.com", ""},
      {"someone@co.uk", "co.uk", ""},
      {"info@bücher.de", "bücher.de", ""},
      {"Team@GitHub.COM.", "github.com", "github"},
      {"root@192.168.1.1", "192.168.1.1", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    // Read as UTF-8, so that "bücher.de" is compared as letters and not as bytes.
    EXPECT_EQ(BrandDomains::registrableDomain(QString::fromUtf8(c.input)), QString::fromUtf8(c.domain)) << c.input;
    EXPECT_EQ(BrandDomains::brandOf(QString::fromUtf8(c.input)), QString::fromUtf8(c.brand)) << c.input;
  }
}

}  // namespace
}  // namespace skylark
