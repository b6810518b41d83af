/*
 * Exercises the bridge text builders through their outputs. It checks where InjectIntoHtml places
 * the script, and that Script keeps the binding names and the transport code while leaving no "</"
 * anywhere. It checks that ScriptSafeJson output parses back to the same value, and the exact
 * shapes of Answer and EmitScript.
 */
#include "platform/bridge/bridge_script.h"

#include <gtest/gtest.h>

namespace tandi::bridge {
namespace {

using nlohmann::json;

TEST(InjectIntoHtml, PutsTheScriptBeforeThePagesOwnScripts) {
  struct Case {
    std::string html, expected;
  };
  // The second case shows that the tag search ignores case and stops at the first script; the
  // third falls back to </head> when the page has no script.
  const Case cases[] = {
      {"<head><title>t</title><script type=\"module\" src=\"/a.js\"></script></head>",
       "<head><title>t</title><script>X</script><script type=\"module\" src=\"/a.js\"></script></head>"},
      {"<head><SCRIPT src=/a.js></SCRIPT><script></script></head>",
       "<head><script>X</script><SCRIPT src=/a.js></SCRIPT><script></script></head>"},
      {"<head><link rel=stylesheet></head><body></body>",
       "<head><link rel=stylesheet><script>X</script></head><body></body>"},
      {"<p>bare</p>", "<script>X</script><p>bare</p>"},
  };
  for (const Case& c : cases) EXPECT_EQ(InjectIntoHtml(c.html, "X"), c.expected);
}

TEST(BridgeScript, ListsTheBoundNamesWithoutAWayOutOfTheScriptElement) {
  // The second name contains </script>, so finding no "</" at all shows that the names' < was
  // escaped and that the template itself holds none.
  std::string script = Script({"system.Service.GetInfo", "x.Service.</script><b>"}, Transport::kHttp);
  EXPECT_NE(script.find("\"system.Service.GetInfo\""), std::string::npos);
  EXPECT_EQ(script.find("</"), std::string::npos);
  EXPECT_NE(script.find("fetch(\"/api/call\""), std::string::npos);
  EXPECT_NE(script.find("new EventSource(\"/api/events\")"), std::string::npos);

  std::string desktop = Script({"system.Service.GetInfo"}, Transport::kWebKit);
  EXPECT_NE(desktop.find("window.webkit.messageHandlers.tandi"), std::string::npos);
  // No fetch call in the desktop script shows that only the chosen transport is spliced in.
  EXPECT_EQ(desktop.find("fetch("), std::string::npos);
}

TEST(ScriptSafeJson, EscapesWhatCouldEndAScriptOrALine) {
  json value = {{"text", "a</script><!--b\xE2\x80\xA8" "c\xE2\x80\xA9"}};
  std::string text = ScriptSafeJson(value);
  EXPECT_EQ(text, R"({"text":"a\u003c/script>\u003c!--b\u2028c\u2029"})");
  EXPECT_EQ(json::parse(text), value);
  // Invalid UTF-8 from stored text is replaced, not refused.
  EXPECT_NO_THROW(json::parse(ScriptSafeJson(json(std::string("bad \xff byte")))));
}

// Answer takes pointers, so passing null for both must still yield a result field holding JSON
// null.
TEST(Answer, CarriesEitherTheResultOrTheErrorText) {
  json result = {{"a", 1}};
  std::string error = "행사 추가 실패: 이름이 필요합니다";
  EXPECT_EQ(json::parse(Answer(&result, nullptr)), json({{"result", result}}));
  EXPECT_EQ(json::parse(Answer(nullptr, nullptr)), json({{"result", nullptr}}));
  EXPECT_EQ(json::parse(Answer(nullptr, &error)), json({{"error", error}}));
}

TEST(EmitScript, CallsTheDeliveryWithTheEventData) {
  EXPECT_EQ(EmitScript("tandi:event", R"({"topic":"system.ping"})"),
            R"(window.__tandiEmit && window.__tandiEmit("tandi:event", {"topic":"system.ping"}); void 0;)");
}

}  // namespace
}  // namespace tandi::bridge
