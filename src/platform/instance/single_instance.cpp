/*
 * Keeps one running copy per folder. Acquire tries a non-blocking exclusive flock on the folder's
 * lock file and marks the result primary or not. The primary calls Listen, which binds the socket
 * and runs Serve on a thread until the destructor signals the eventfd. A second launch calls
 * HandOver, which connects, sends its arguments as NUL-terminated strings and waits for the "ok"
 * receipt. The destructor stops the thread, then closes and unlinks the socket, and only then
 * releases the lock, so a new primary's socket file is never removed.
 */
#include "platform/instance/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace tandi::instance {
namespace {

// Upper bound for one hand-over: HandOver truncates its message to this size and Serve reads no
// more than this.
constexpr size_t kMaxMessage = 64 * 1024;
// Sent without its terminating NUL (sizeof - 1); HandOver compares the reply against this text.
constexpr char kReceipt[] = "ok";

// Returns the sun_path bytes for the folder and sets *socketFile to the path to unlink, or clears
// it for an abstract name. The strict less-than leaves room for the terminating NUL: with Linux's
// 108-byte sun_path, a 107-byte path still becomes a file.
std::string AddressFor(const std::string& dir, std::string_view id, std::string* socketFile) {
  std::string file = fmt::format("{}/.{}.sock", dir, id);
  if (file.size() < sizeof(sockaddr_un::sun_path)) {
    *socketFile = file;
    return file;
  }
  // Too long for a socket address: an abstract name that still differs per folder.
  uint64_t hash = 1469598103934665603ull;  // FNV-1a
  // Only the folder is hashed; the id is written into the name itself.
  for (unsigned char c : dir) hash = (hash ^ c) * 1099511628211ull;
  socketFile->clear();
  // The leading NUL puts the name in Linux's abstract namespace, so no file is created and none
  // has to be removed.
  return std::string(1, '\0') + fmt::format("{}-{:016x}", id, hash);
}

// Copies the address without adding a terminator and returns a length covering exactly its bytes,
// which an abstract name needs; for a file path, the memset leaves a NUL after it.
socklen_t Fill(const std::string& address, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, address.data(), address.size());
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size());
}

// Splits the milliseconds into seconds and microseconds, so 2500 ms becomes 2 s and 500000 µs; a
// failing setsockopt is ignored.
void SetTimeout(int fd, int option, std::chrono::milliseconds ms) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
  setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

// Loops over partial sends and retries after EINTR. MSG_NOSIGNAL turns a closed peer into an error
// return instead of SIGPIPE. Any error, including a send time-out, returns false.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Reads until the peer ends its side, the limit, or the receive time-out.
std::string ReadAll(int fd, size_t limit) {
  std::string out;
  char buf[4096];
  // The limit is checked before each read, so the result can pass it by up to 4095 bytes.
  while (out.size() < limit) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the peer shut its writing side; a negative result also covers a time-out, so a
    // stalled peer yields whatever arrived so far.
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace

std::unique_ptr<SingleInstance> SingleInstance::Acquire(const std::string& dir,
                                                        std::string_view id) {
  // Uses plain new because the constructor is private, which std::make_unique cannot reach.
  std::unique_ptr<SingleInstance> self(new SingleInstance);
  self->address_ = AddressFor(dir, id, &self->socketFile_);

  std::string lockPath = fmt::format("{}/.{}.lock", dir, id);
  // No O_TRUNC: the file only carries the lock, and its contents are never used.
  self->lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (self->lockFd_ < 0) {
    self->primary_ = true;  // cannot tell; let the program start and show its own error
    return self;
  }
  int rc;
  do {
    // LOCK_NB makes a held lock fail at once instead of blocking; only EINTR is retried.
    rc = ::flock(self->lockFd_, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  // Every other failure is taken to mean that another process holds the lock.
  if (rc != 0) {
    ::close(self->lockFd_);
    self->lockFd_ = -1;
    self->primary_ = false;
    return self;
  }
  self->primary_ = true;
  return self;
}

SingleInstance::~SingleInstance() {
  if (server_.joinable()) {
    uint64_t one = 1;
    // Any write makes the eventfd readable, which ends Serve's loop; the thread only exists once
    // wakeFd_ has been created.
    ssize_t ignored = ::write(wakeFd_, &one, sizeof one);
    (void)ignored;
    server_.join();
  }
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    // Remove the socket file before the lock goes: nobody else may own it yet.
    if (!socketFile_.empty()) ::unlink(socketFile_.c_str());
  }
  if (wakeFd_ >= 0) ::close(wakeFd_);
  // Closing the only descriptor of the lock file's open description releases the flock.
  if (lockFd_ >= 0) ::close(lockFd_);  // releases the lock
}

Status SingleInstance::Listen(Handler onSecondLaunch) {
  // A copy that is not primary, or a primary without a lock file, returns Ok without listening, so
  // callers need not check first.
  if (!primary_ || lockFd_ < 0) return Ok();  // nothing to serve without the lock
  // A second Listen would replace listenFd_ while the server thread is still polling it.
  if (listenFd_ >= 0) return Fail("이미 다른 실행을 받고 있습니다.");

  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return Fail(fmt::format("소켓을 만들 수 없습니다: {}", std::strerror(errno)));
  // We hold the lock, so a socket file left here belongs to an earlier run that ended.
  if (!socketFile_.empty()) ::unlink(socketFile_.c_str());
  sockaddr_un addr;
  socklen_t len = Fill(address_, addr);
  // The 0077 umask leaves a socket file usable only by its owner; abstract names have no file mode
  // to apply it to.
  mode_t old = ::umask(0077);  // only this user may hand over
  int bound = ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), len);
  ::umask(old);
  if (bound != 0 || ::listen(listenFd_, 8) != 0) {
    std::string why = std::strerror(errno);
    ::close(listenFd_);
    listenFd_ = -1;
    return Fail(fmt::format("실행 확인용 소켓을 열 수 없습니다: {}", why));
  }
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
  if (wakeFd_ < 0) return Fail(fmt::format("eventfd 실패: {}", std::strerror(errno)));
  // Serve reads listenFd_ and wakeFd_, which stay open until the destructor has joined this
  // thread.
  server_ = std::thread([this, handler = std::move(onSecondLaunch)] { Serve(handler); });
  return Ok();
}

void SingleInstance::Serve(Handler handler) {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    // Ends on a poll error other than EINTR, or as soon as the eventfd is readable, even if a
    // connection is also waiting.
    if (n < 0 || (fds[1].revents & POLLIN)) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int conn = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) continue;
    // A peer that never finishes must not hold up later launches.
    SetTimeout(conn, SO_RCVTIMEO, std::chrono::seconds(2));
    SetTimeout(conn, SO_SNDTIMEO, std::chrono::seconds(2));
    // The peer's shutdown of its writing side ends this read. The receipt goes out before the
    // handler runs, so a slow handler does not hold up the second launch.
    std::string message = ReadAll(conn, kMaxMessage);
    WriteAll(conn, kReceipt, sizeof kReceipt - 1);
    ::close(conn);

    std::vector<std::string> args;
    size_t start = 0;
    // Each argument ends at a NUL, and bytes after the last NUL (a message cut at kMaxMessage) are
    // dropped; for example, "a\0\0b\0" gives "a", "" and "b".
    for (size_t i = 0; i < message.size(); ++i) {
      if (message[i] == '\0') {
        args.emplace_back(message, start, i - start);
        start = i + 1;
      }
    }
    // The handler runs on the server thread, one hand-over at a time, and a later connection waits
    // until it returns.
    if (handler) handler(std::move(args));
  }
}

Status SingleInstance::HandOver(const std::vector<std::string>& args,
                                std::chrono::milliseconds timeout) {
  std::string message;
  for (const std::string& a : args) {
    // strnlen cuts an argument at its first NUL so the separator stays unambiguous; "a\0b" is sent
    // as "a".
    message.append(a.data(), ::strnlen(a.data(), a.size()));  // an argument cannot hold NUL
    message.push_back('\0');
  }
  // Truncation can cut the last argument midway; Serve then drops that unterminated tail.
  if (message.size() > kMaxMessage) message.resize(kMaxMessage);

  // steady_clock keeps the deadline unaffected by changes to the wall clock.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  sockaddr_un addr;
  socklen_t len = Fill(address_, addr);
  for (;;) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Fail(fmt::format("소켓을 만들 수 없습니다: {}", std::strerror(errno)));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // Allows at least 500 ms for each direction, even when the deadline has almost passed.
      SetTimeout(fd, SO_RCVTIMEO, std::max(left, std::chrono::milliseconds(500)));
      SetTimeout(fd, SO_SNDTIMEO, std::max(left, std::chrono::milliseconds(500)));
      // SHUT_WR marks the end of the message, which is what ends the server's ReadAll.
      bool sent = WriteAll(fd, message.data(), message.size()) && ::shutdown(fd, SHUT_WR) == 0;
      std::string receipt = sent ? ReadAll(fd, sizeof kReceipt) : std::string();
      ::close(fd);
      // Any other reply, including none before the time-out, counts as no answer.
      if (receipt == kReceipt) return Ok();
      return Fail("실행 중인 프로그램이 응답하지 않습니다.");
    }
    ::close(fd);
    // The running copy may still be starting: its socket is not there yet.
    if (std::chrono::steady_clock::now() >= deadline) {
      return Fail("실행 중인 프로그램에 연결할 수 없습니다.");
    }
    // A fresh socket is made for each attempt, every 50 ms, until the deadline.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace tandi::instance
