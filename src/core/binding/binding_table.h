// The binding table: every bound service method under its binding name
// "<module>.Service.<Method>", called with a JSON array of positional arguments.
//
// A call answers the method's result as JSON, or an error text (the page's rejection).
// A wrong number or type of arguments is refused before the method runs. Calls may run
// concurrently from any thread; Close() waits for calls in flight and refuses later ones,
// so the database can be closed safely after it.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/binding/json_convert.h"
#include "core/error/error.h"

namespace tandi {

namespace binding_detail {

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<std::expected<T, Error>> : std::true_type {};

// Turns whatever a method returns into the JSON answer or the error.
template <class R, class F>
Result<nlohmann::json> Invoke(F&& call) {
  if constexpr (std::is_void_v<R>) {
    call();
    return nlohmann::json(nullptr);
  } else if constexpr (IsResult<R>::value) {
    R r = call();
    if (!r) return std::unexpected(r.error());
    if constexpr (std::is_void_v<typename R::value_type>) {
      return nlohmann::json(nullptr);
    } else {
      return binding::ToJson(*r);
    }
  } else {
    return binding::ToJson(call());
  }
}

template <class T>
bool ReadArg(const nlohmann::json& args, size_t index, T& out, std::string& error) {
  if (binding::FromJson<T>::Read(args[index], out)) return true;
  error = fmt::format("잘못된 인자입니다: {}번째 인자는 {} 값이어야 합니다.", index + 1,
                      binding::FromJson<T>::kind);
  return false;
}

}  // namespace binding_detail

class BindingTable {
 public:
  using Method = std::function<Result<nlohmann::json>(const nlohmann::json& args)>;

  // Registers a member function of a service. Registering a name twice is a programming
  // error and throws std::logic_error at start-up.
  template <class S, class R, class... A>
  void Add(const std::string& name, S* service, R (S::*method)(A...)) {
    AddRaw(name, [service, method, name](const nlohmann::json& args) -> Result<nlohmann::json> {
      constexpr size_t n = sizeof...(A);
      if (!args.is_array() || args.size() != n) {
        return Fail(fmt::format("인자 개수가 맞지 않습니다: {}에는 {}개의 인자가 필요합니다 (받은 개수: {}).",
                                name, n, args.is_array() ? args.size() : 0));
      }
      std::tuple<std::decay_t<A>...> values;
      std::string error;
      bool ok = [&]<size_t... I>(std::index_sequence<I...>) {
        return (binding_detail::ReadArg(args, I, std::get<I>(values), error) && ...);
      }(std::make_index_sequence<n>{});
      if (!ok) return Fail(error);
      return binding_detail::Invoke<R>(
          [&] { return std::apply([&](auto&... v) { return (service->*method)(v...); }, values); });
    });
  }

  void AddRaw(const std::string& name, Method method);

  // Calls a bound method. Unknown names, closed tables and bad arguments answer an error.
  Result<nlohmann::json> Call(const std::string& name, const nlohmann::json& args);

  bool Has(const std::string& name) const;
  std::vector<std::string> Names() const;  // sorted

  // Refuses new calls and waits until the calls in flight have returned.
  void Close();

 private:
  std::map<std::string, Method> methods_;
  std::mutex mu_;
  std::condition_variable idle_;
  int inFlight_ = 0;
  bool closed_ = false;
};

}  // namespace tandi
