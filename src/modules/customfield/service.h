// User-defined extra fields of the ledger lists ("myevent" for received gifts, "sent" for sent
// gifts) and their values per record. A value belongs to a menu only through its field, so a
// lookup by record id alone returns the values of every menu's fields: callers keep their own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/db/db.h"
#include "core/eventbus/bus.h"
#include "core/time/time.h"

namespace tandi::customfield {

struct CustomField {
  int64_t id = 0;
  std::string targetMenu;
  std::string fieldName;
  std::string fieldType;  // "text", "number", "date", "checkbox" (any text is kept)
  int64_t sortOrder = 0;
  std::string createdAt;
};

// {id, targetMenu, fieldName, fieldType, sortOrder, createdAt}
void to_json(nlohmann::json& j, const CustomField& f);

using ValueMap = std::map<int64_t, std::string>;  // field id -> value

// Holds the shared database and bus; no state of its own, safe to call from any thread.
class Service {
 public:
  void Wire(std::shared_ptr<Db> db, std::shared_ptr<Bus> bus, Clock clock = SystemClock());

  // The fields of exactly this menu by sort order, then id. Null when there are none.
  Result<std::optional<std::vector<CustomField>>> ListFields(std::string targetMenu);
  // Appends a field to its menu; an empty type becomes "text". Names may repeat.
  // Errors: "항목 이름을 입력해주세요.", "항목 추가 실패: …"
  Result<CustomField> CreateField(std::string targetMenu, std::string fieldName,
                                  std::string fieldType);
  // Removes the field and all its values in one transaction. Error: "항목 삭제 실패: …"
  Status DeleteField(int64_t id);

  // Every value stored under this record id, whatever the menu; {} when none.
  Result<ValueMap> GetValuesForRecord(int64_t recordId);
  // record id -> its values, for the given ids; records without values are missing.
  Result<std::map<int64_t, ValueMap>> GetValuesForRecords(std::vector<int64_t> recordIds);
  // Inserts or replaces one value, then publishes customfield.value_changed.
  Status SaveValue(int64_t fieldId, int64_t recordId, std::string value);
  // SaveValue for each entry; stops at the first failure (earlier entries stay saved).
  Status SaveValuesForRecord(int64_t recordId, ValueMap values);

 private:
  std::shared_ptr<Db> db_;
  std::shared_ptr<Bus> bus_;
  Clock clock_ = SystemClock();
};

}  // namespace tandi::customfield
