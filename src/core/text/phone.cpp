/*
 * Keeps the ASCII digits of a phone in order and drops every other byte.
 */
#include "core/text/phone.h"

namespace tandi::text {

std::string PhoneClean(std::string_view phone) {
  std::string out;
  out.reserve(phone.size());
  for (char ch : phone) {
    if (ch >= '0' && ch <= '9') out.push_back(ch);
  }
  return out;
}

}  // namespace tandi::text
