// Person matching: what each person gave at the user's own events set against what the user
// gave at theirs. Read-only; publishes nothing.
//
// A person is the pair (name, phone_clean) compared as exact text, so the same name with a
// different or missing phone is a different person. Only live rows (deleted_at IS NULL) count.
// The list and the detail never fail: a side whose query fails contributes nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/db/db.h"
#include "core/eventbus/bus.h"

namespace tandi::matching {

struct PersonSummary {
  std::string name;
  std::string phone;
  std::string phoneClean;
  std::string relationship;
  int64_t receivedCount = 0;
  int64_t receivedTotal = 0;
  int64_t sentCount = 0;
  int64_t sentTotal = 0;
  int64_t balance = 0;
  std::string status;
  std::string statusText;
};

struct HistoryItem {
  std::string type;  // "received" or "sent"
  int64_t id = 0;
  std::string eventTitle;
  std::string eventDate;
  int64_t amount = 0;
  std::string paymentMethod;
  std::string notes;
};

struct PersonDetail {
  PersonSummary summary;
  std::vector<HistoryItem> history;  // always a list, received items first
};

void to_json(nlohmann::json& j, const PersonSummary& p);
void to_json(nlohmann::json& j, const HistoryItem& h);
void to_json(nlohmann::json& j, const PersonDetail& d);

class Service {
 public:
  void Wire(std::shared_ptr<Db> db, std::shared_ptr<Bus> bus) {
    db_ = std::move(db);
    bus_ = std::move(bus);
  }

  // Every person with live rows. filter: "need_pay", "receive_back" or "balanced" keeps that
  // status, anything else keeps all; search: a substring of name, phone or relationship
  // (exact bytes, no case folding), empty for none. No persons left: nullopt (JSON null).
  std::optional<std::vector<PersonSummary>> ListSummaries(std::string filter, std::string search);

  // The history of one name; with an empty phoneClean every row of that name counts, whatever
  // its phone. The summary carries the short status text and no phone or relationship.
  PersonDetail GetPersonDetail(std::string name, std::string phoneClean);

  // "💡 <name> 님은 <date> '<title>'에 <amount>원을 내셨습니다." for the latest gift the name
  // gave at one of the user's events; empty text when there is none.
  Result<std::string> GetHintForName(std::string name, std::string phoneClean);

 private:
  std::shared_ptr<Db> db_;
  std::shared_ptr<Bus> bus_;
};

}  // namespace tandi::matching
