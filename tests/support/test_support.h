// Shared test fixtures: a fresh temporary folder laid out like the program's own, a real
// SQLite file in it with every schema step applied, and a bus that records what it carries.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/module/module.h"

namespace tandi::testing {

// A temporary folder removed when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Records every event published on a bus.
class EventRecorder {
 public:
  explicit EventRecorder(Bus& bus);
  ~EventRecorder();
  std::vector<Event> events() const;
  std::vector<std::string> topics() const;
  void Clear();

 private:
  mutable std::mutex mu_;
  std::vector<Event> events_;
  std::function<void()> unsubscribe_;
};

// A folder with data/backup/logs/assets, an open database with all twelve modules' schema
// steps applied, and a bus. Modules are NOT initialised; tests wire the services they need.
class LedgerFixture : public ::testing::Test {
 protected:
  void SetUp() override;

  TempDir dir;
  Paths paths;
  std::shared_ptr<Db> db;
  std::shared_ptr<Bus> bus;
  std::unique_ptr<EventRecorder> recorder;
  Context context() const { return Context{db, bus, paths, nullptr}; }
};

// The schema steps of the twelve modules, with their module names filled in.
std::vector<Migration> AllMigrations();

}  // namespace tandi::testing
