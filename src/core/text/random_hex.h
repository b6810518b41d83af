// Unguessable identifiers from the kernel's random source.
#pragma once

#include <cstddef>
#include <string>

namespace tandi::text {

// `bytes` random bytes written as lower-case hexadecimal (twice as many digits).
std::string RandomHex(size_t bytes);

}  // namespace tandi::text
