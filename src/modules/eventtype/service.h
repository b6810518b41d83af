// The categories of family events (wedding, first birthday, funeral ...). Every own event and
// every sent gift belongs to one type; the pages show the types as tabs in their sort order.
// Rows are deleted for good, but only while no own event or sent gift refers to them.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/db/db.h"
#include "core/eventbus/bus.h"
#include "core/time/time.h"

namespace tandi::eventtype {

struct EventType {
  int64_t id = 0;
  std::string name;
  std::string icon;
  std::string color;
  int64_t sortOrder = 0;
  bool isHidden = false;
  std::string createdAt;
  std::string updatedAt;
};

// {id, name, icon, color, sortOrder, isHidden, createdAt, updatedAt}
void to_json(nlohmann::json& j, const EventType& t);

// One of the types seeded at the first start.
struct DefaultType {
  const char* name;
  const char* icon;
  const char* color;
};
// The seven defaults in tab order; the last, "기타" 💌, is also the fallback the other pages
// show where a row's type is missing.
const std::vector<DefaultType>& DefaultTypes();

// The setting that marks seeding as done (or not needed).
inline constexpr const char* kSeededFlag = "eventtype_defaults_seeded";

// Holds the shared database and bus; no state of its own, safe to call from any thread.
class Service {
 public:
  void Wire(std::shared_ptr<Db> db, std::shared_ptr<Bus> bus, Clock clock = SystemClock());

  // Seeds the seven defaults once per database. A database that already has types (from before
  // the flag existed) only gets the flag. Error: "기본 경조사 탭 생성 실패(<name>): …"; the seven
  // inserts are one transaction, so a failed start leaves no partial set and the next start
  // tries again.
  Status SeedDefaults();

  // By sort order, then id. Hidden types only when includeHidden.
  Result<std::vector<EventType>> List(bool includeHidden);
  // Appends a type after all others (hidden ones too). Empty icon/colour get "🎉"/"#E86343".
  // Errors: "경조사 종류 이름을 입력해주세요." (empty name), "경조사 종류 추가 실패: …"
  // (above all a name that exists already).
  Result<EventType> Create(std::string name, std::string icon, std::string color);
  // Stores the values as given (no checks). An unknown id is no error.
  // Error: "경조사 종류 수정 실패: …"
  Status Update(int64_t id, std::string name, std::string icon, std::string color, bool isHidden);
  // Numbers the listed types 1..n in the given order, in one transaction; others keep theirs.
  Status Reorder(std::vector<int64_t> ids);
  // Refused while live own events or live sent gifts use the type (with their count); rows in
  // the trash still block it through the foreign key ("경조사 종류 삭제 실패: …").
  Status Delete(int64_t id);

 private:
  std::shared_ptr<Db> db_;
  std::shared_ptr<Bus> bus_;
  Clock clock_ = SystemClock();
};

}  // namespace tandi::eventtype
