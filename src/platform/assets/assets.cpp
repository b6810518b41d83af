/*
 * Serves the generated embedded-file table as File views. Find trims and normalizes a request
 * path, then scans the table in order for an exact match. All copies every entry in table order.
 * Both go through Make, which attaches the media type chosen by extension.
 */
#include "platform/assets/assets.h"

#include "platform/assets/embedded_files.h"

namespace tandi::assets {
namespace {

// The path is measured up to its NUL terminator, but the body uses the stored size, so the file's
// own bytes may include NUL.
File Make(const EmbeddedFile& f) {
  std::string_view path(f.path);
  return File{path, std::string_view(f.data, f.size), ContentTypeFor(path)};
}

}  // namespace

std::string_view ContentTypeFor(std::string_view path) {
  struct Type {
    std::string_view ext, type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},         {".woff2", "font/woff2"},
      {".woff", "font/woff"},                {".ttf", "font/ttf"},
      {".png", "image/png"},                 {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},              {".jpg", "image/jpeg"},
      {".webp", "image/webp"},               {".txt", "text/plain; charset=utf-8"},
      {".map", "application/json"},
  };
  for (const Type& t : kTypes) {
    // The length check requires at least one character before the extension: "/.png" is image/png,
    // but ".png" alone falls through to octet-stream.
    if (path.size() > t.ext.size() && path.ends_with(t.ext)) return t.type;
  }
  return "application/octet-stream";
}

std::optional<File> Find(std::string_view requestPath) {
  // With no ? or #, find_first_of gives npos and substr keeps the whole string; "/?token=abc"
  // becomes "/" and then "/index.html".
  std::string_view path = requestPath.substr(0, requestPath.find_first_of("?#"));
  if (path.empty() || path == "/") path = "/index.html";
  for (std::size_t i = 0; i < kEmbeddedFileCount; ++i) {
    if (path == kEmbeddedFiles[i].path) return Make(kEmbeddedFiles[i]);
  }
  return std::nullopt;
}

std::vector<File> All() {
  std::vector<File> files;
  files.reserve(kEmbeddedFileCount);
  for (std::size_t i = 0; i < kEmbeddedFileCount; ++i) files.push_back(Make(kEmbeddedFiles[i]));
  return files;
}

}  // namespace tandi::assets
