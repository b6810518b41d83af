// The user's own family events and, for each, the gifts received there. Deleting is soft:
// a row gets `deleted_at` and moves to the trash; every list and total here counts live rows
// only, while updates and the thanked toggle act on a row whatever its state.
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

namespace tandi::myevent {

// The attendance stored when none is given (and read where a row has none).
inline constexpr const char* kDefaultAttendance = "직접 참석";

struct MyEvent {
  int64_t id = 0;
  int64_t eventTypeId = 0;
  std::string eventTypeName;  // filled by ListEvents only
  std::string eventTypeIcon;  // filled by ListEvents only
  std::string title;
  std::string eventDate;  // YYYY-MM-DD
  std::string location;
  std::string targetName;
  std::string memberSide;
  std::string notes;
  int64_t totalCount = 0;   // live gifts of the event (ListEvents only)
  int64_t totalAmount = 0;  // their sum in won (ListEvents only)
  std::string createdAt;
  std::string updatedAt;
};

// eventTypeName, eventTypeIcon, totalCount and totalAmount are left out when empty or 0.
void to_json(nlohmann::json& j, const MyEvent& e);

struct ReceivedItem {
  int64_t id = 0;
  int64_t myEventId = 0;
  std::string myEventTitle;  // for callers that join the event; left out when empty
  std::string name;
  std::string phone;
  std::string phoneClean;
  std::string relationship;
  int64_t amount = 0;
  std::string paymentMethod;
  std::string attendance;
  bool isThanked = false;
  std::string memberSide;
  std::string notes;
  std::string createdAt;
  std::string updatedAt;
};

// myEventTitle is left out when empty.
void to_json(nlohmann::json& j, const ReceivedItem& r);

// Holds the shared database and bus; no state of its own, safe to call from any thread.
class Service {
 public:
  void Wire(std::shared_ptr<Db> db, std::shared_ptr<Bus> bus, Clock clock = SystemClock());

  // Live events of one type (0 or less: all) whose type exists, with the type's name and icon
  // and the count and sum of their live gifts; latest date first, then latest id. Null when
  // there are none.
  Result<std::optional<std::vector<MyEvent>>> ListEvents(int64_t eventTypeId);
  // An empty date becomes today. Errors: "행사 제목을 입력해주세요.", "행사 추가 실패: …"
  // (an unknown type is refused by the foreign key).
  Result<MyEvent> CreateEvent(int64_t eventTypeId, std::string title, std::string eventDate,
                              std::string location, std::string targetName, std::string memberSide,
                              std::string notes);
  // Stores the values as given. Error: "행사 수정 실패: …"
  Status UpdateEvent(int64_t id, int64_t eventTypeId, std::string title, std::string eventDate,
                     std::string location, std::string targetName, std::string memberSide,
                     std::string notes);
  // Moves the event and its live gifts to the trash with one shared time; gifts already in
  // the trash keep theirs. Both changes are one transaction. Error: "행사 삭제 실패: …"
  Status DeleteEvent(int64_t id);

  // Live gifts of one event, newest first. A non-empty search keeps rows whose name, typed
  // phone, relationship, notes or attendance contains it (engine LIKE). Null when none.
  Result<std::optional<std::vector<ReceivedItem>>> ListReceived(int64_t myEventId,
                                                                std::string search);
  // Empty relationship/payment/attendance become "지인"/"현금"/"직접 참석".
  // Errors: "축의·부의자 이름을 입력해주세요.", "축의·부의금 내역 추가 실패: …"
  Result<ReceivedItem> CreateReceived(int64_t myEventId, std::string name, std::string phone,
                                      std::string relationship, int64_t amount,
                                      std::string paymentMethod, std::string attendance,
                                      bool isThanked, std::string memberSide, std::string notes);
  // Only an empty attendance gets its default; the event of a gift never changes.
  // Error: "축의·부의금 내역 수정 실패: …"
  Status UpdateReceived(int64_t id, std::string name, std::string phone, std::string relationship,
                        int64_t amount, std::string paymentMethod, std::string attendance,
                        bool isThanked, std::string memberSide, std::string notes);
  // Error: "받은 내역 삭제 실패: …"
  Status DeleteReceived(int64_t id);
  // 1 becomes 0, anything else 1.
  Status ToggleThanked(int64_t id);

 private:
  std::shared_ptr<Db> db_;
  std::shared_ptr<Bus> bus_;
  Clock clock_ = SystemClock();
};

}  // namespace tandi::myevent
