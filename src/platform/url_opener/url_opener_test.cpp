#include "platform/url_opener/url_opener.h"

#include <gtest/gtest.h>

namespace tandi::url_opener {
namespace {

TEST(IsWebAddress, AcceptsOnlyHttpAndHttpsAddresses) {
  struct Case {
    const char* url;
    bool ok;
  };
  const Case cases[] = {
      {"https://calendar.google.com/calendar/render?action=TEMPLATE", true},
      {"http://127.0.0.1:8080/", true},
      {"HTTPS://Example.com", true},
      {"https://", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com", false},
      {"-https://example.com", false},
      {" https://example.com", false},
      {"https://example.com/a b", false},
      {"https://example.com/\n--flag", false},
      {"httpx://example.com", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsWebAddress(c.url), c.ok) << c.url;
}

TEST(OpenInBrowser, StartsTheHandlerOrSaysWhyNot) {
  // "true" stands in for the desktop's handler: it starts, takes the address and ends.
  EXPECT_TRUE(OpenInBrowser("https://example.com", "true"));

  auto missing = OpenInBrowser("https://example.com", "tandi-no-such-handler");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("tandi-no-such-handler"), std::string::npos);

  // Refused before anything is started, even with a handler that exists.
  auto refused = OpenInBrowser("file:///etc/passwd", "true");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "http 또는 https 웹 주소만 열 수 있습니다.");
}

}  // namespace
}  // namespace tandi::url_opener
