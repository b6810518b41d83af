/*
 * Tests how BindingTable dispatches a JSON argument array to a registered member function by its
 * dotted name and turns the return value into JSON. Probe is the bound object: it counts the calls
 * that reached it and records Touch's arguments. The fixture registers five of its methods under
 * "probe.Service.*" names, and each test calls them through the table. The tests cover several
 * paths: results, errors and null values passing through; badly shaped arguments being refused
 * before any method runs; integer-keyed maps; a closed table; and a name registered twice.
 */
#include "core/binding/binding_table.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace tandi {
namespace {

using nlohmann::json;

// A service shaped like the real ones, recording what reached it.
struct Probe {
  // Counts only Add, Refuse and Touch calls. Maybe and Echo leave it unchanged, so the zero checks
  // below rely on the failing cases never reaching the counting methods.
  int calls = 0;
  Result<int64_t> Add(int64_t a, int64_t b) {
    ++calls;
    return a + b;
  }
  Status Refuse(std::string why) {
    ++calls;
    // The refusal text is returned as the call's error, and the test expects the same text back
    // unchanged.
    return Fail(why);
  }
  void Touch(bool flag, std::string text) {
    ++calls;
    lastFlag = flag;
    lastText = text;
  }
  std::optional<std::vector<int64_t>> Maybe(bool some) {
    // An empty optional is expected to come back as JSON null. A filled one comes back as the
    // list.
    if (!some) return std::nullopt;
    return std::vector<int64_t>{1, 2};
  }
  std::map<int64_t, std::map<int64_t, std::string>> Echo(std::map<int64_t, std::string> values,
                                                         std::vector<int64_t> ids) {
    std::map<int64_t, std::map<int64_t, std::string>> out;
    // Every id gets its own copy of the whole map. For ids {7, 9} the result holds keys 7 and 9,
    // each mapped to the same values.
    for (auto id : ids) out[id] = values;
    return out;
  }
  bool lastFlag = false;
  std::string lastText;
};

class BindingTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table.Add("probe.Service.Add", &probe, &Probe::Add);
    table.Add("probe.Service.Refuse", &probe, &Probe::Refuse);
    table.Add("probe.Service.Touch", &probe, &Probe::Touch);
    table.Add("probe.Service.Maybe", &probe, &Probe::Maybe);
    table.Add("probe.Service.Echo", &probe, &Probe::Echo);
  }
  Probe probe;
  BindingTable table;
};

TEST_F(BindingTableTest, ResultsErrorsAndNothing) {
  EXPECT_EQ(*table.Call("probe.Service.Add", json::array({2, 40})), json(42));
  // Floats with no fraction are accepted as integers, so 2.0 + 1e3 gives 1002.
  EXPECT_EQ(*table.Call("probe.Service.Add", json::array({2.0, 1e3})), json(1002));
  auto refused = table.Call("probe.Service.Refuse", json::array({"안 됩니다"}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "안 됩니다");
  // A void method is expected to answer JSON null.
  EXPECT_EQ(*table.Call("probe.Service.Touch", json::array({true, "x"})), json(nullptr));
  EXPECT_TRUE(probe.lastFlag);
  EXPECT_EQ(*table.Call("probe.Service.Maybe", json::array({false})), json(nullptr));
  EXPECT_EQ(*table.Call("probe.Service.Maybe", json::array({true})), json::parse("[1,2]"));
}

TEST_F(BindingTableTest, WrongArgumentsAreRefusedBeforeTheMethodRuns) {
  struct Case {
    const char* name;
    json args;
    const char* starts;
  };
  // Each case expects the error to begin with the given text. The cases cover a wrong count or a
  // non-array argument list, a string, fraction, out-of-range float, null or boolean where an
  // integer is wanted, a non-decimal map key, a string id, and an unknown name.
  const Case cases[] = {
      {"probe.Service.Add", json::array({1}), "인자 개수가 맞지 않습니다"},
      {"probe.Service.Add", json::array({1, 2, 3}), "인자 개수가 맞지 않습니다"},
      {"probe.Service.Add", json::object(), "인자 개수가 맞지 않습니다"},
      {"probe.Service.Add", json::array({"1", 2}), "잘못된 인자입니다: 1번째 인자는 정수"},
      {"probe.Service.Add", json::array({1, 2.5}), "잘못된 인자입니다: 2번째 인자는 정수"},
      {"probe.Service.Add", json::array({1, 1e300}), "잘못된 인자입니다: 2번째 인자는 정수"},
      {"probe.Service.Add", json::array({1, nullptr}), "잘못된 인자입니다: 2번째"},
      {"probe.Service.Add", json::array({true, 1}), "잘못된 인자입니다: 1번째"},
      {"probe.Service.Touch", json::array({1, "x"}), "잘못된 인자입니다: 1번째 인자는 true/false"},
      {"probe.Service.Touch", json::array({true, 5}), "잘못된 인자입니다: 2번째 인자는 문자열"},
      {"probe.Service.Echo", json::array({json::object({{"x", "v"}}), json::array()}),
       "잘못된 인자입니다: 1번째"},
      {"probe.Service.Echo", json::array({json::object(), json::array({"1"})}),
       "잘못된 인자입니다: 2번째"},
      {"probe.Service.Nope", json::array(), "연결되지 않은 기능입니다: probe.Service.Nope"},
  };
  for (const auto& c : cases) {
    auto r = table.Call(c.name, c.args);
    ASSERT_FALSE(r) << c.name << " " << c.args.dump();
    // rfind(prefix, 0) == 0 holds only when the message begins with the prefix.
    EXPECT_EQ(r.error().message.rfind(c.starts, 0), 0u) << r.error().message;
  }
  // Zero proves that every refusal happened before a counting method ran.
  EXPECT_EQ(probe.calls, 0);
}

TEST_F(BindingTableTest, MapsKeyedByNumbersTravelAsDecimalText) {
  auto r = table.Call("probe.Service.Echo",
                      json::parse(R"([{"3": "a", "10": "b"}, [7, 9007199254740993]])"));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, json::parse(R"({"7": {"3": "a", "10": "b"},
                                "9007199254740993": {"3": "a", "10": "b"}})"));
}

TEST_F(BindingTableTest, ClosedTableRefusesNewCalls) {
  // After Close, a call to a registered name must fail without reaching the method.
  table.Close();
  auto r = table.Call("probe.Service.Add", json::array({1, 2}));
  ASSERT_FALSE(r);
  EXPECT_EQ(probe.calls, 0);
}

TEST_F(BindingTableTest, RegisteringANameTwiceIsRefused) {
  // A second Add under an existing name is expected to throw std::logic_error instead of replacing
  // the first binding.
  EXPECT_THROW(table.Add("probe.Service.Add", &probe, &Probe::Add), std::logic_error);
}

}  // namespace
}  // namespace tandi
