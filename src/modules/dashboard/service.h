// The dashboard: every figure of the home page in one read-only call. Seven reads, each
// standing alone: a read that fails leaves its figures at 0 or its list empty, and the call
// itself never fails. Publishes nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/db/db.h"
#include "core/eventbus/bus.h"
#include "core/time/time.h"

namespace tandi::dashboard {

// Declared for the wire record; the summary produces none.
struct MonthlyStat {
  std::string month;
  int64_t receivedAmount = 0;
  int64_t sentAmount = 0;
};

struct CategoryStat {
  std::string name;
  std::string icon;
  int64_t amount = 0;
  int64_t count = 0;
};

struct RecentItem {
  std::string type;  // "received" or "sent"
  std::string name;
  std::string eventTitle;
  std::string eventTypeIcon;
  std::string eventDate;
  int64_t amount = 0;
  std::string attendance;
  std::string createdAt;
};

struct UpcomingItem {
  int64_t id = 0;  // the sent row's id; 0 for calendar entries
  std::string name;
  std::string eventTitle;
  std::string eventTypeIcon;
  std::string eventDate;
  int64_t daysLeft = 0;
  int64_t amount = 0;
  std::string source;  // "local" or "google"
};

struct SummaryData {
  int64_t totalReceivedAmount = 0;
  int64_t totalReceivedCount = 0;
  int64_t totalSentAmount = 0;
  int64_t totalSentCount = 0;
  int64_t netBalance = 0;
  int64_t needPayCount = 0;  // always 0: per-person balances belong to matching
  int64_t needPayTotal = 0;  // always 0
  int64_t upcomingCount = 0;
  std::vector<MonthlyStat> monthly;  // always empty
  std::vector<CategoryStat> categories;
  std::vector<RecentItem> recentEvents;      // at most 8
  std::vector<UpcomingItem> upcomingEvents;  // at most 6
};

void to_json(nlohmann::json& j, const MonthlyStat& m);
void to_json(nlohmann::json& j, const CategoryStat& c);
void to_json(nlohmann::json& j, const RecentItem& r);
void to_json(nlohmann::json& j, const UpcomingItem& u);
void to_json(nlohmann::json& j, const SummaryData& s);

// Whole calendar days from `today` to `date` (both YYYY-MM-DD); 0 when `date` is not a valid
// date of that form.
int64_t DaysBetween(const std::string& today, const std::string& date);

class Service {
 public:
  // `clock` gives "now"; today is its date on the local calendar.
  void Wire(std::shared_ptr<Db> db, std::shared_ptr<Bus> bus, Clock clock = SystemClock()) {
    db_ = std::move(db);
    bus_ = std::move(bus);
    clock_ = std::move(clock);
  }

  SummaryData GetSummary();

 private:
  std::shared_ptr<Db> db_;
  std::shared_ptr<Bus> bus_;
  Clock clock_ = SystemClock();
};

}  // namespace tandi::dashboard
