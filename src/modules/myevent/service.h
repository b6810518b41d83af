#pragma once

#include <memory>

#include "core/db/db.h"
#include "core/eventbus/bus.h"

namespace tandi::myevent {

class Service {
 public:
  void Wire(std::shared_ptr<Db> db, std::shared_ptr<Bus> bus) {
    db_ = std::move(db);
    bus_ = std::move(bus);
  }

 private:
  std::shared_ptr<Db> db_;
  std::shared_ptr<Bus> bus_;
};

}  // namespace tandi::myevent
