// The table that the build generates from the front end's output folder (cmake/EmbedAssets.cmake).
// Only assets.cpp reads it; everything else asks assets.h.
#pragma once

#include <cstddef>

namespace tandi::assets {

struct EmbeddedFile {
  const char* path;  // "/index.html", "/assets/app.js", …
  const char* data;  // followed by one NUL byte that is not part of the file
  std::size_t size;
};

extern const EmbeddedFile kEmbeddedFiles[];
extern const std::size_t kEmbeddedFileCount;

}  // namespace tandi::assets
