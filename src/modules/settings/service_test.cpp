/*
 * Tests the settings service against the fixture's database and a recorder of bus events. The
 * clock returns the fixture's own now, so a test can move time forward between calls. SetUp seeds
 * the defaults first, so every test starts from the five default rows.
 */
#include "modules/settings/service.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace tandi::settings {
namespace {

class SettingsTest : public testing::LedgerFixture {
 protected:
  void SetUp() override {
    LedgerFixture::SetUp();
    // The lambda reads now at each call, so later changes to now reach both Set and SeedDefaults.
    service.Wire(db, bus, [this] { return now; });
    ASSERT_TRUE(service.SeedDefaults());
  }
  std::string UpdatedAt(const std::string& key) {
    auto v = db->With([&](Conn& c) { return c.QueryText("SELECT updated_at FROM setting WHERE key = ?", key); });
    return v && *v ? **v : "";
  }
  TimePoint now = LocalTime(2025, 3, 1, 9, 0, 0);
  Service service;
};

TEST_F(SettingsTest, FirstStartHasTheFiveDefaults) {
  auto all = service.GetAll();
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, (std::map<std::string, std::string>{{"theme", "light"},
                                                       {"usage_mode", "solo"},
                                                       {"font_scale", "1"},
                                                       {"trash_days", "30"},
                                                       {"backup_keep", "30"}}));
}

TEST_F(SettingsTest, StoredChoiceSurvivesTheNextSeeding) {
  ASSERT_TRUE(service.Set("theme", "dark"));
  now += std::chrono::hours(1);
  ASSERT_TRUE(service.SeedDefaults());
  EXPECT_EQ(*service.Get("theme"), "dark");
  // The stamp stays at 9:00 from the Set, because the seeding at 10:00 ignores the existing key.
  EXPECT_EQ(UpdatedAt("theme"), Rfc3339(LocalTime(2025, 3, 1, 9, 0, 0)));
}

TEST_F(SettingsTest, GetOfAMissingKeyIsEmptyWithoutError) {
  auto v = service.Get("never_there");
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, "");
}

TEST_F(SettingsTest, SetStoresAnyTextVerbatimAndAnnouncesEveryStore) {
  // Quotes and comment marks in the key check that bound parameters store the text exactly as
  // given.
  const std::string key = "x'); DROP TABLE setting; --";
  const std::string value = "100% _대리_ \"값\"";
  ASSERT_TRUE(service.Set(key, value));
  now += std::chrono::minutes(5);
  ASSERT_TRUE(service.Set(key, value));  // same value: still stored and announced

  EXPECT_EQ(*service.Get(key), value);
  EXPECT_EQ(UpdatedAt(key), Rfc3339(now));
  // Six rows: the five defaults plus this key, which is stored once despite the two Set calls.
  EXPECT_EQ(service.GetAll()->size(), 6u);
  auto events = recorder->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].topic, "settings.changed");
  EXPECT_EQ(events[1].source, "settings");
  EXPECT_EQ(events[1].payload, (nlohmann::json{{"key", key}, {"value", value}}));
}

TEST_F(SettingsTest, FailedStorePublishesNothing) {
  db->Close();
  EXPECT_FALSE(service.Set("theme", "dark"));
  EXPECT_FALSE(service.GetAll());
  EXPECT_TRUE(recorder->events().empty());
}

}  // namespace
}  // namespace tandi::settings
