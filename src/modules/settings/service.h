// The settings store: text key/value pairs in the `setting` table. Every store is announced
// as "settings.changed" so the page can apply theme and font size at once.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "core/db/db.h"
#include "core/eventbus/bus.h"
#include "core/time/time.h"

namespace tandi::settings {

// The defaults present from the first start.
const std::map<std::string, std::string>& DefaultSettings();

class Service {
 public:
  void Wire(std::shared_ptr<Db> db, std::shared_ptr<Bus> bus, Clock clock = SystemClock());

  // Every row, keys of other modules included.
  Result<std::map<std::string, std::string>> GetAll();
  // A missing key answers "" without an error.
  Result<std::string> Get(std::string key);
  // Inserts or replaces, then publishes settings.changed {key, value} (even when unchanged).
  Status Set(std::string key, std::string value);

  // Inserts the defaults that are missing; existing keys keep their value and time.
  Status SeedDefaults();

 private:
  std::shared_ptr<Db> db_;
  std::shared_ptr<Bus> bus_;
  Clock clock_ = SystemClock();
};

}  // namespace tandi::settings
