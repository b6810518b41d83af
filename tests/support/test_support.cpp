/*
 * TempDir makes a unique folder with mkdtemp and removes it recursively. EventRecorder subscribes
 * to the bus with the topic "*" and keeps copies of what it gets under a mutex. AllMigrations
 * builds a registry only to collect its modules' schema steps. LedgerFixture::SetUp resolves
 * paths, opens the database and migrates it in that order, stopping the test at the first failure.
 */
#include "tests/support/test_support.h"

#include <cstdlib>
#include <filesystem>

#include "app/launch.h"

namespace tandi::testing {

TempDir::TempDir() {
  // mkdtemp replaces the trailing six X's in place, so it needs a writable buffer; tmpl.data()
  // supplies one.
  std::string tmpl = (std::filesystem::temp_directory_path() / "tandi-test-XXXXXX").string();
  char* made = mkdtemp(tmpl.data());
  if (!made) throw std::runtime_error("mkdtemp failed");
  path_ = made;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Owner permissions are added back before removal, so a folder whose permissions a test reduced
  // can still be deleted. The error_code overloads keep the destructor from throwing.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

EventRecorder::EventRecorder(Bus& bus) {
  // The callback captures this, so the destructor must call unsubscribe_ before events_ and mu_
  // are destroyed.
  unsubscribe_ = bus.Subscribe("*", [this](const Event& e) {
    std::lock_guard lock(mu_);
    events_.push_back(e);
  });
}

EventRecorder::~EventRecorder() { unsubscribe_(); }

std::vector<Event> EventRecorder::events() const {
  std::lock_guard lock(mu_);
  return events_;
}

std::vector<std::string> EventRecorder::topics() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const auto& e : events_) out.push_back(e.topic);
  return out;
}

void EventRecorder::Clear() {
  std::lock_guard lock(mu_);
  events_.clear();
}

std::vector<Migration> AllMigrations() {
  std::shared_ptr<Registry> slot;
  system::SystemModule* sys = nullptr;
  // Only the modules are read from the registry. slot and sys are filled by the call but not used
  // afterwards.
  auto registry = BuildRegistry(std::chrono::system_clock::now(), &slot, &sys);
  std::vector<Migration> all;
  for (const auto& m : registry->modules()) {
    for (Migration step : m->Migrations()) {
      // step is a copy, so filling in the module name leaves the registry's own list unchanged.
      step.module = m->Name();
      all.push_back(step);
    }
  }
  return all;
}

void LedgerFixture::SetUp() {
  auto p = ResolveAt(dir.path());
  // ASSERT_TRUE returns from SetUp on failure, so later steps never run against a missing path or
  // database.
  ASSERT_TRUE(p) << p.error().message;
  paths = *p;
  auto opened = Db::Open(paths.dbFile);
  ASSERT_TRUE(opened) << opened.error().message;
  db = *opened;
  auto st = Migrate(*db, AllMigrations());
  ASSERT_TRUE(st) << st.error().message;
  bus = std::make_shared<Bus>(nullptr);
  // recorder is declared after bus in the fixture, so it is destroyed first and unsubscribes while
  // the bus still exists.
  recorder = std::make_unique<EventRecorder>(*bus);
}

}  // namespace tandi::testing
