// Conversion between JSON values and the C++ types of bound methods.
//
// Arguments are read strictly: a whole number must be a JSON integer (or a float with no
// fraction), a text must be a JSON string, a flag a JSON boolean. Results go out through
// nlohmann's to_json, except that std::optional becomes null when empty and a map keyed by
// whole numbers becomes an object keyed by their decimal text (in both directions).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/error/error.h"

namespace tandi::binding {

using nlohmann::json;

// Reading: FromJson<T>::Read returns false and sets `want` to the expected kind's Korean name.
template <class T, class = void>
struct FromJson;

template <>
struct FromJson<std::string> {
  static constexpr const char* kind = "문자열";
  static bool Read(const json& j, std::string& out) {
    if (!j.is_string()) return false;
    out = j.get<std::string>();
    return true;
  }
};

template <>
struct FromJson<bool> {
  static constexpr const char* kind = "true/false";
  static bool Read(const json& j, bool& out) {
    if (!j.is_boolean()) return false;
    out = j.get<bool>();
    return true;
  }
};

template <class T>
struct FromJson<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static constexpr const char* kind = "정수";
  static bool Read(const json& j, T& out) {
    if (j.is_number_integer() || j.is_number_unsigned()) {
      if (j.is_number_unsigned()) {
        auto v = j.get<uint64_t>();
        if (v > static_cast<uint64_t>(std::numeric_limits<T>::max())) return false;
        out = static_cast<T>(v);
        return true;
      }
      auto v = j.get<int64_t>();
      if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
          (v > 0 && static_cast<uint64_t>(v) > static_cast<uint64_t>(std::numeric_limits<T>::max())))
        return false;
      out = static_cast<T>(v);
      return true;
    }
    if (j.is_number_float()) {
      double d = j.get<double>();
      // 2^63 is the first double above every int64; the page's numbers are doubles.
      if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 ||
          d >= 9223372036854775808.0)
        return false;
      return FromJson<T>::Read(json(static_cast<int64_t>(d)), out);
    }
    return false;
  }
};

template <>
struct FromJson<double> {
  static constexpr const char* kind = "숫자";
  static bool Read(const json& j, double& out) {
    if (!j.is_number()) return false;
    out = j.get<double>();
    return true;
  }
};

template <>
struct FromJson<json> {
  static constexpr const char* kind = "JSON 값";
  static bool Read(const json& j, json& out) {
    out = j;
    return true;
  }
};

template <class T>
struct FromJson<std::vector<T>> {
  static constexpr const char* kind = "목록";
  static bool Read(const json& j, std::vector<T>& out) {
    if (j.is_null()) {  // the page may pass null for an empty list
      out.clear();
      return true;
    }
    if (!j.is_array()) return false;
    out.clear();
    out.reserve(j.size());
    for (const auto& item : j) {
      T value{};
      if (!FromJson<T>::Read(item, value)) return false;
      out.push_back(std::move(value));
    }
    return true;
  }
};

template <class K, class V>
struct FromJson<std::map<K, V>> {
  static constexpr const char* kind = "객체";
  static bool Read(const json& j, std::map<K, V>& out) {
    if (j.is_null()) {
      out.clear();
      return true;
    }
    if (!j.is_object()) return false;
    out.clear();
    for (const auto& [key, item] : j.items()) {
      K k{};
      if constexpr (std::is_integral_v<K>) {
        // Keys of a map keyed by whole numbers travel as their decimal text.
        size_t used = 0;
        try {
          long long v = std::stoll(key, &used, 10);
          if (used != key.size()) return false;
          k = static_cast<K>(v);
        } catch (...) {
          return false;
        }
      } else {
        k = key;
      }
      V value{};
      if (!FromJson<V>::Read(item, value)) return false;
      out.emplace(std::move(k), std::move(value));
    }
    return true;
  }
};

// Writing.
template <class T>
json ToJson(const T& value);

template <class T>
struct ToJsonImpl {
  static json Write(const T& value) { return json(value); }
};

template <class T>
struct ToJsonImpl<std::optional<T>> {
  static json Write(const std::optional<T>& value) {
    return value ? ToJson(*value) : json(nullptr);
  }
};

template <class T>
struct ToJsonImpl<std::vector<T>> {
  static json Write(const std::vector<T>& value) {
    json out = json::array();
    for (const auto& item : value) out.push_back(ToJson(item));
    return out;
  }
};

template <class K, class V>
struct ToJsonImpl<std::map<K, V>> {
  static json Write(const std::map<K, V>& value) {
    json out = json::object();
    for (const auto& [key, item] : value) {
      if constexpr (std::is_integral_v<K>) {
        out[std::to_string(key)] = ToJson(item);
      } else {
        out[key] = ToJson(item);
      }
    }
    return out;
  }
};

template <class T>
json ToJson(const T& value) {
  return ToJsonImpl<T>::Write(value);
}

}  // namespace tandi::binding
