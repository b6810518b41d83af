/*
 * Fills a buffer from getrandom and spells each byte as two lower-case hex digits.
 */
#include "core/text/random_hex.h"

#include <sys/random.h>

#include <vector>

namespace tandi::text {

std::string RandomHex(size_t bytes) {
  std::vector<unsigned char> buf(bytes);
  size_t got = 0;
  // getrandom may return fewer bytes than asked, so the loop asks again for the rest.
  while (got < bytes) {
    ssize_t n = getrandom(buf.data() + got, bytes - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes * 2);
  for (unsigned char b : buf) {
    // High nibble first: byte 0xA7 gives "a7".
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0xF];
  }
  return hex;
}

}  // namespace tandi::text
