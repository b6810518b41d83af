#include "core/paths/paths.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fmt/format.h>
#include <system_error>

namespace tandi {
namespace fs = std::filesystem;

void to_json(nlohmann::json& j, const Paths& p) {
  j = {{"appDir", p.appDir},       {"dataDir", p.dataDir}, {"dbFile", p.dbFile},
       {"backupDir", p.backupDir}, {"logDir", p.logDir},   {"assetsDir", p.assetsDir}};
}

Result<Paths> ResolveAt(const std::string& appDir) {
  Paths p;
  p.appDir = appDir;
  p.dataDir = (fs::path(appDir) / "data").string();
  p.dbFile = (fs::path(p.dataDir) / "tandi.db").string();
  p.backupDir = (fs::path(appDir) / "backup").string();
  p.logDir = (fs::path(appDir) / "logs").string();
  p.assetsDir = (fs::path(appDir) / "assets").string();

  for (const std::string* dir : {&p.dataDir, &p.backupDir, &p.logDir, &p.assetsDir}) {
    std::error_code ec;
    fs::create_directories(*dir, ec);
    // create_directories reports no error when a non-folder is in the way on some paths;
    // check the result so that a file named "backup" is caught.
    if (!ec && !fs::is_directory(*dir, ec)) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) {
      return Fail(fmt::format("폴더 생성 실패({}): {}", *dir, ec.message()));
    }
  }
  return p;
}

Result<Paths> Resolve() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return Fail("실행 파일 경로를 찾을 수 없습니다: " + ec.message());
  // Follow symbolic links in the path; keep the path as reported when that fails.
  fs::path real = fs::canonical(exe, ec);
  if (ec) real = exe;
  fs::path dir = fs::absolute(real.parent_path(), ec);
  if (ec) return Fail("절대 경로 변환 실패: " + ec.message());
  return ResolveAt(dir.string());
}

}  // namespace tandi
