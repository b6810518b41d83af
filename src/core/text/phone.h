// Phone numbers as the ledger compares them. A phone is stored as typed and, beside it, in a
// digits-only form (`phone_clean`) that the lists, the person matching and the import use to
// recognise the same person whatever separators were typed.
#pragma once

#include <string>
#include <string_view>

namespace tandi::text {

// The phone with every character other than the ASCII digits 0-9 removed: "010-1234-5678"
// gives "01012345678", "+82 10-1234-5678" gives "821012345678" (no country-code handling),
// and a text without digits gives "". Works on bytes, so any input (invalid UTF-8 included)
// is safe; full-width or other non-ASCII digits are dropped like any other character.
std::string PhoneClean(std::string_view phone);

}  // namespace tandi::text
