// The gifts the user gave at other people's family events. Each row carries its own event
// type and date. Deleting is soft: the row gets `deleted_at` and moves to the trash; the list
// shows live rows only, while an update acts on a row whatever its state.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/db/db.h"
#include "core/eventbus/bus.h"
#include "core/time/time.h"

namespace tandi::sent {

struct SentItem {
  int64_t id = 0;
  std::string name;
  std::string phone;
  std::string phoneClean;
  std::string relationship;
  int64_t eventTypeId = 0;
  std::string eventTypeName;  // filled by List only
  std::string eventTypeIcon;  // filled by List only
  std::string eventDate;      // YYYY-MM-DD
  int64_t amount = 0;
  std::string paymentMethod;
  bool attended = true;
  std::string memberSide;
  std::string notes;
  std::string createdAt;
  std::string updatedAt;
};

// eventTypeName and eventTypeIcon are left out when empty.
void to_json(nlohmann::json& j, const SentItem& s);

// Holds the shared database and bus; no state of its own, safe to call from any thread.
class Service {
 public:
  void Wire(std::shared_ptr<Db> db, std::shared_ptr<Bus> bus, Clock clock = SystemClock());

  // Live rows of one type (0 or less: all) whose type exists, with its name and icon; a
  // non-empty search keeps rows whose name, typed phone, relationship or notes contains it
  // (engine LIKE). Latest event date first, then latest id. Null when there are none.
  Result<std::optional<std::vector<SentItem>>> List(int64_t eventTypeId, std::string search);
  // Empty date becomes today; empty relationship/payment become "지인"/"계좌이체".
  // Errors: "상대방 이름을 입력해주세요.", "보낸 내역 추가 실패: …" (an unknown type is refused
  // by the foreign key).
  Result<SentItem> Create(std::string name, std::string phone, std::string relationship,
                          int64_t eventTypeId, std::string eventDate, int64_t amount,
                          std::string paymentMethod, bool attended, std::string memberSide,
                          std::string notes);
  // Stores the values as given, no defaults. Error: "보낸 내역 수정 실패: …"
  Status Update(int64_t id, std::string name, std::string phone, std::string relationship,
                int64_t eventTypeId, std::string eventDate, int64_t amount,
                std::string paymentMethod, bool attended, std::string memberSide,
                std::string notes);
  // Error: "보낸 내역 삭제 실패: …"
  Status Delete(int64_t id);

 private:
  std::shared_ptr<Db> db_;
  std::shared_ptr<Bus> bus_;
  Clock clock_ = SystemClock();
};

}  // namespace tandi::sent
