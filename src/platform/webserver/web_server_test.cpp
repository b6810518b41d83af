/*
 * Exercises the web server over real HTTP. The fixture registers two settings bindings, starts the
 * server on a free local port in a background thread and forwards every bus event to it as a
 * "tandi:event". The tests post JSON calls to /api/call and check the status and body for good and
 * refused requests, check the cookie that the token page sets, and read the server-sent event
 * stream. SetUp returns only once the server reports that it is running, and TearDown unsubscribes
 * from the bus before it stops the server and joins the runner thread.
 */
#include "platform/webserver/web_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "modules/settings/service.h"
#include "tests/support/test_support.h"

namespace tandi::web {
namespace {

using nlohmann::json;

// Uses the db, bus and recorder of the ledger fixture; the refusal test relies on the recorder to
// show that nothing was published.
class WebServerTest : public testing::LedgerFixture {
 protected:
  void SetUp() override {
    LedgerFixture::SetUp();
    settings.Wire(db, bus);
    // The seeded defaults matter: the refusal test expects "theme" to still hold its seeded
    // "light" after every refused Set.
    ASSERT_TRUE(settings.SeedDefaults());
    // Bindings are added under the names the requests use, before the server is built from the
    // table.
    bindings.Add("settings.Service.Set", &settings, &settings::Service::Set);
    bindings.Add("settings.Service.Get", &settings, &settings::Service::Get);
    server = std::make_unique<WebServer>(bindings, "secret-token");
    // Port 0 lets the system pick a free port, and Bind reports the port it got.
    auto port = server->Bind(0);
    ASSERT_TRUE(port);
    host = "127.0.0.1:" + std::to_string(*port);
    // The "*" subscription forwards every topic, converted to JSON; the streaming test reads these
    // events back.
    unsubscribe = bus->Subscribe("*", [this](const Event& e) { server->Emit("tandi:event", json(e)); });
    // Run blocks, so it gets its own thread; the loop below polls every 5 ms so that no test sends
    // a request before the listener is up.
    runner = std::thread([this] { server->Run(); });
    while (!server->http().is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  void TearDown() override {
    unsubscribe();
    server->Stop();
    runner.join();
  }
  httplib::Client Client() {
    // Each request gets a new client on the bound port, and a 5-second read timeout keeps a stuck
    // server from hanging the test.
    httplib::Client c("127.0.0.1", server->port());
    c.set_read_timeout(5, 0);
    return c;
  }
  httplib::Result Call(const std::string& body, httplib::Headers headers) {
    return Client().Post("/api/call", headers, body, "application/json");
  }
  // The Bearer form of the token the server was built with.
  httplib::Headers Auth() { return {{"Authorization", "Bearer secret-token"}}; }

  settings::Service settings;
  BindingTable bindings;
  std::unique_ptr<WebServer> server;
  std::string host;
  std::function<void()> unsubscribe;
  std::thread runner;
};

TEST_F(WebServerTest, CallsABindingWithTheToken) {
  auto set = Call(R"({"name":"settings.Service.Set","args":["theme","dark"]})", Auth());
  ASSERT_TRUE(set);
  EXPECT_EQ(set->status, 200);
  // Set returns nothing, so a successful call answers {"result": null}.
  EXPECT_EQ(json::parse(set->body), json({{"result", nullptr}}));

  auto get = Call(R"({"name":"settings.Service.Get","args":["theme"]})", Auth());
  EXPECT_EQ(json::parse(get->body), json({{"result", "dark"}}));

  // A large text arrives whole whatever Content-Type the client claims.
  const std::string big(100 * 1024, 'x');
  // The body is JSON but is labelled as a form; the 100 KiB value must still be stored byte for
  // byte.
  auto large = Client().Post("/api/call", Auth(),
                             json{{"name", "settings.Service.Set"}, {"args", {"note", big}}}.dump(),
                             "application/x-www-form-urlencoded");
  ASSERT_TRUE(large);
  EXPECT_EQ(large->status, 200);
  EXPECT_EQ(*settings.Get("note"), big);

  // A number where a string is expected is refused, with an error text that names the first
  // argument.
  auto wrongType = Call(R"({"name":"settings.Service.Get","args":[5]})", Auth());
  EXPECT_EQ(json::parse(wrongType->body)["error"], "잘못된 인자입니다: 1번째 인자는 문자열 값이어야 합니다.");
  auto unknown = Call(R"({"name":"nothing.Service.Here","args":[]})", Auth());
  EXPECT_TRUE(json::parse(unknown->body).contains("error"));
}

// Each case must get its status and an error body; the final checks show that none of them reached
// the service, since the theme is unchanged and no event was recorded.
TEST_F(WebServerTest, RefusesRequestsWithoutTokenFromOtherHostsAndBadBodies) {
  struct Case {
    std::string body;
    httplib::Headers headers;
    int status;
  };
  const std::string setDark = R"({"name":"settings.Service.Set","args":["theme","dark"]})";
  // Missing, wrong or un-prefixed tokens and a wrong cookie give 401; a right token with a foreign
  // Host, or a Host without the port, gives 403; a body that is not JSON, not an object, has no
  // name, or has args that are not a list gives 400.
  const Case cases[] = {
      {setDark, {}, 401},
      {setDark, {{"Authorization", "Bearer wrong-token!"}}, 401},
      {setDark, {{"Authorization", "secret-token"}}, 401},
      {setDark, {{"Cookie", "tandi_token=nope"}}, 401},
      {setDark, {{"Authorization", "Bearer secret-token"}, {"Host", "evil.example:80"}}, 403},
      {setDark, {{"Authorization", "Bearer secret-token"}, {"Host", "127.0.0.1"}}, 403},
      {"not json", {{"Authorization", "Bearer secret-token"}}, 400},
      {"[1,2]", {{"Authorization", "Bearer secret-token"}}, 400},
      {R"({"args":["theme","dark"]})", {{"Authorization", "Bearer secret-token"}}, 400},
      {R"({"name":"settings.Service.Set","args":"theme"})", {{"Authorization", "Bearer secret-token"}}, 400},
  };
  for (const auto& c : cases) {
    auto res = Call(c.body, c.headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << c.body;
    EXPECT_TRUE(json::parse(res->body).contains("error"));
  }
  EXPECT_EQ(*settings.Get("theme"), "light");
  EXPECT_TRUE(recorder->events().empty());
}

TEST_F(WebServerTest, PageWithTokenSetsAStrictHttpOnlyCookieThatOpensTheApi) {
  auto page = Client().Get("/?token=secret-token");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  std::string cookie = page->get_header_value("Set-Cookie");
  EXPECT_NE(cookie.find("tandi_token=secret-token"), std::string::npos);
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);

  // Without the query token the page itself is refused.
  auto noToken = Client().Get("/");
  EXPECT_EQ(noToken->status, 401);
  // The token cookie is found even when other cookies come before it in the header.
  auto call = Call(R"({"name":"settings.Service.Get","args":["theme"]})",
                   {{"Cookie", "other=1; tandi_token=secret-token"}});
  EXPECT_EQ(call->status, 200);
}

TEST_F(WebServerTest, StreamsBusEventsToTheEventStream) {
  std::string received;
  std::mutex mu;
  std::condition_variable cv;
  std::thread reader([&] {
    auto c = Client();
    // Each chunk is appended under the lock, and the receiver returns false once the topic
    // appears, which ends the GET and lets the reader thread finish.
    c.Get("/api/events", Auth(), [&](const char* data, size_t len) {
      std::lock_guard lock(mu);
      received.append(data, len);
      cv.notify_all();
      return received.find("settings.changed") == std::string::npos;
    });
  });
  // Publish until the stream has seen it (the stream may open after the first publication).
  std::unique_lock lock(mu);
  // This makes up to 50 rounds of about 100 ms. The lock is released around Set so that the
  // receiver can append while the event is being published.
  for (int i = 0; i < 50 && received.find("settings.changed") == std::string::npos; ++i) {
    lock.unlock();
    ASSERT_TRUE(settings.Set("theme", "dark"));
    lock.lock();
    cv.wait_for(lock, std::chrono::milliseconds(100));
  }
  lock.unlock();
  reader.join();
  // The first event's JSON lies between "data: " (6 characters) and the blank line that ends it.
  auto start = received.find("data: ");
  ASSERT_NE(start, std::string::npos) << received;
  auto end = received.find("\n\n", start);
  json event = json::parse(received.substr(start + 6, end - start - 6));
  EXPECT_EQ(event["topic"], "settings.changed");
  EXPECT_EQ(event["source"], "settings");
  EXPECT_EQ(event["payload"], (json{{"key", "theme"}, {"value", "dark"}}));
  EXPECT_TRUE(event["at"].is_string());

  // The event stream also requires the token.
  auto noToken = Client().Get("/api/events");
  EXPECT_EQ(noToken->status, 401);
}

}  // namespace
}  // namespace tandi::web
