/*
 * Tests SingleInstance in temporary folders. In one folder, a second Acquire is not primary and
 * hands its arguments to the first copy's handler. Once both are gone, the next copy is primary
 * again and can listen. Deep folders use the abstract name, and separate folders do not interfere.
 * HandOver gives up by its time-out, a spawned child does not keep the lock, and an unusable
 * folder still lets the program start.
 */
#include "platform/instance/single_instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <condition_variable>
#include <mutex>

#include "tests/support/test_support.h"

extern char** environ;

namespace tandi::instance {
namespace {

// The tests share one id, but each uses its own temporary folders, so lock and socket names never
// collide.
constexpr char kId[] = "tandi-events-0000abcd-single-instance";
using namespace std::chrono_literals;

// Collects what second launches hand over.
struct Received {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::vector<std::string>> launches;

  // The handler runs on the server thread, so launches is only touched under mu, and each arrival
  // wakes WaitFor.
  SingleInstance::Handler Handler() {
    return [this](std::vector<std::string> args) {
      std::lock_guard lock(mu);
      launches.push_back(std::move(args));
      cv.notify_all();
    };
  }
  bool WaitFor(size_t n) {
    std::unique_lock lock(mu);
    // Waits up to five seconds for n hand-overs; the predicate also counts hand-overs that arrived
    // before the wait began.
    return cv.wait_for(lock, 5s, [&] { return launches.size() >= n; });
  }
};

void HandsOverToTheRunningCopy(const std::string& dir) {
  auto first = SingleInstance::Acquire(dir, kId);
  ASSERT_TRUE(first->primary());
  Received received;
  ASSERT_TRUE(first->Listen(received.Handler()));

  auto second = SingleInstance::Acquire(dir, kId);
  EXPECT_FALSE(second->primary());
  // The empty argument, the Korean text and the embedded blank check that each argument keeps its
  // bytes and its position through the NUL-separated message.
  std::vector<std::string> args = {"/opt/tandi/tandi", "", "한글 인자", "--x=1 2"};
  ASSERT_TRUE(second->HandOver(args));
  ASSERT_TRUE(received.WaitFor(1));
  EXPECT_EQ(received.launches[0], args);

  // Once the running copy has gone, the next start is the running copy again.
  second.reset();
  first.reset();
  auto third = SingleInstance::Acquire(dir, kId);
  EXPECT_TRUE(third->primary());
  EXPECT_TRUE(third->Listen(nullptr));  // a socket file left behind does not stand in the way
}

TEST(SingleInstance, SecondLaunchHandsItsCommandLineToTheRunningCopy) {
  testing::TempDir dir;
  HandsOverToTheRunningCopy(dir.path());
}

TEST(SingleInstance, WorksInAFolderTooDeepForASocketFilePath) {
  testing::TempDir dir;
  // Two 60-character folder names push "<deep>/.<id>.sock" past the sun_path size, so AddressFor
  // picks the abstract name.
  std::string deep = dir.path() + "/" + std::string(60, 'a') + "/" + std::string(60, 'b');
  std::filesystem::create_directories(deep);
  HandsOverToTheRunningCopy(deep);
}

TEST(SingleInstance, FoldersAreIndependentAndNoHandlerStillAnswers) {
  testing::TempDir a, b;
  auto inA = SingleInstance::Acquire(a.path(), kId);
  auto inB = SingleInstance::Acquire(b.path(), kId);
  EXPECT_TRUE(inA->primary());
  EXPECT_TRUE(inB->primary());

  // The desktop program listens without a handler: the second launch still gets its receipt.
  ASSERT_TRUE(inA->Listen(nullptr));
  // Succeeds because Serve sends the receipt whether or not a handler is set.
  EXPECT_TRUE(SingleInstance::Acquire(a.path(), kId)->HandOver({"x"}));
}

TEST(SingleInstance, HandOverGivesUpWhenTheRunningCopyNeverListens) {
  testing::TempDir dir;
  auto first = SingleInstance::Acquire(dir.path(), kId);  // holds the lock, never listens
  auto second = SingleInstance::Acquire(dir.path(), kId);
  ASSERT_FALSE(second->primary());
  auto started = std::chrono::steady_clock::now();
  // No socket ever appears, so HandOver retries until its 300 ms deadline; the check bounds the
  // elapsed time only loosely.
  auto handed = second->HandOver({"x"}, 300ms);
  EXPECT_FALSE(handed);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

TEST(SingleInstance, AProcessTheProgramStartedDoesNotKeepTheLock) {
  testing::TempDir dir;
  auto first = SingleInstance::Acquire(dir.path(), kId);
  ASSERT_TRUE(first->primary());
  ASSERT_TRUE(first->Listen(nullptr));

  // Like a browser opened for a link: it outlives the program.
  pid_t child = 0;
  char sleepArg0[] = "sleep", sleepArg1[] = "30";
  char* argv[] = {sleepArg0, sleepArg1, nullptr};
  // The lock, socket and eventfd descriptors are all opened close-on-exec, so the child receives
  // none of them.
  ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
  first.reset();

  auto next = SingleInstance::Acquire(dir.path(), kId);
  // Had the child inherited the lock descriptor, this Acquire would find the lock taken.
  EXPECT_TRUE(next->primary());
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

TEST(SingleInstance, AnUnwritableFolderDoesNotStopTheStart) {
  // open fails in the missing folder, so Acquire reports primary without a lock, and Listen then
  // returns Ok without binding.
  auto inMissing = SingleInstance::Acquire("/nonexistent/tandi-folder", kId);
  EXPECT_TRUE(inMissing->primary());
  EXPECT_TRUE(inMissing->Listen(nullptr));
}

}  // namespace
}  // namespace tandi::instance
