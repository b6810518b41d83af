// The "contains" filter of the ledger lists, matched with the engine's LIKE: case-insensitive
// for ASCII letters, and "%" and "_" typed in the search act as wildcards.
#pragma once

#include <string>
#include <string_view>

#include "core/db/db.h"

namespace tandi::text {

// "%" + search + "%".
std::string ContainsPattern(std::string_view search);

// The engine refuses LIKE patterns above its length limit with an English message; this
// answers the page a clear Korean one instead, before any statement runs.
// Error: "검색어가 너무 깁니다. 더 짧게 입력해주세요."
Status CheckSearchLength(Conn& conn, std::string_view search);

}  // namespace tandi::text
