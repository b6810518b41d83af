// tandi-web: browser mode. The same backend as the desktop program, served on 127.0.0.1 to a
// browser. Prints one line whose last word is the address to open (with a fresh token).
// Options: --port N (default: any free port). SIGINT/SIGTERM end it cleanly (exit code 0).
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "app/launch.h"
#include "platform/assets/assets.h"
#include "platform/webserver/web_server.h"

namespace {

int ParsePort(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      char* end = nullptr;
      long v = std::strtol(argv[i + 1], &end, 10);
      if (*end != '\0' || v < 0 || v > 65535) {
        std::fprintf(stderr, "오류: 올바르지 않은 포트 번호입니다: %s\n", argv[i + 1]);
        std::exit(2);
      }
      return static_cast<int>(v);
    }
    std::fprintf(stderr, "사용법: %s [--port N]\n", argv[0]);
    std::exit(2);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int port = ParsePort(argc, argv);

  // Signals are taken by one waiting thread; every other thread inherits the block.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  auto launch = tandi::Start();
  // The front end embedded in this executable, served from memory ("/" is index.html).
  tandi::web::AssetLookup assets = [](std::string_view path) -> std::optional<tandi::web::Asset> {
    auto file = tandi::assets::Find(path);
    if (!file) return std::nullopt;
    return tandi::web::Asset{file->body, std::string(file->contentType)};
  };
  tandi::web::WebServer server(launch->bindings, tandi::web::NewToken(), assets);

  if (auto bound = server.Bind(port); !bound) {
    std::fprintf(stderr, "오류: %s\n", bound.error().message.c_str());
    launch->bindings.Close();
    launch->app.shutdown();
    return 0;
  }
  std::printf("탄디경조사 브라우저 모드: %s\n", server.Url().c_str());
  std::fflush(stdout);

  std::thread waiter([&] {
    int sig = 0;
    sigwait(&signals, &sig);
    server.Stop();
  });
  waiter.detach();

  launch->app.startup(&server);
  server.Run();

  launch->bindings.Close();
  launch->app.shutdown();
  return 0;
}
