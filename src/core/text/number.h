// Reading numbers that the settings store keeps as text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tandi::text {

// A whole number (an optional sign, digits, nothing around them); nullopt for anything else.
std::optional<int64_t> WholeNumber(const std::string& text);

}  // namespace tandi::text
