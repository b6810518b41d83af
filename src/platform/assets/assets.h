// The front end's built files (index.html, the script bundle, the style sheet, the font and
// the logo), embedded in the executable and served from memory by both front doors.
// The bytes live for the whole process; lookups are thread-safe.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace tandi::assets {

struct File {
  std::string_view path;         // "/index.html", "/assets/app.js"
  std::string_view body;         // the file's bytes
  std::string_view contentType;  // e.g. "text/javascript; charset=utf-8"
};

// Finds the file for a request path. "/" (and "") is index.html; a query or fragment is
// ignored. Paths are matched exactly: "..", "//" and the like find nothing.
std::optional<File> Find(std::string_view requestPath);

// Every embedded file, in path order.
std::vector<File> All();

// The media type for a file name, by its extension; "application/octet-stream" when unknown.
std::string_view ContentTypeFor(std::string_view path);

}  // namespace tandi::assets
