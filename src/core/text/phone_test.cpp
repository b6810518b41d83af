#include "core/text/phone.h"

#include <gtest/gtest.h>

namespace tandi::text {
namespace {

TEST(PhoneClean, KeepsOnlyAsciiDigits) {
  struct Case {
    std::string phone;
    std::string clean;
  };
  const Case cases[] = {
      {"010-1234-5678", "01012345678"},
      {"+82 10-1234-5678", "821012345678"},  // no country-code handling
      {"(02) 555.1234", "025551234"},
      {"0 1 0", "010"},
      {"", ""},
      {"없음", ""},
      {"０１０-1", "1"},                // full-width digits are not ASCII digits
      {"\xff\xfe-12\x80-3", "123"},     // invalid UTF-8 is just bytes
      {std::string("1\0-2", 4), "12"},  // an embedded NUL does not end the text
  };
  for (const auto& c : cases) EXPECT_EQ(PhoneClean(c.phone), c.clean) << c.phone;
}

}  // namespace
}  // namespace tandi::text
