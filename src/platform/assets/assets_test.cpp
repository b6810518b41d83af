/*
 * Checks the embedded table against the real front-end build. Each expected file must be found
 * with its media type and leading signature bytes, and the woff2 font must be present. Every
 * /assets/ file that index.html references must be embedded. Near-miss paths must find nothing,
 * and extension matching must hold at its edges.
 */
#include "platform/assets/assets.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace tandi::assets {
namespace {

TEST(EmbeddedAssets, ServeEachBuiltFileWithItsTypeAndSignature) {
  struct Case {
    std::string request, path, type, starts;
  };
  // An empty starts field makes starts_with trivially true, so the script and the style sheet are
  // checked only for being non-empty.
  const Case cases[] = {
      {"/", "/index.html", "text/html; charset=utf-8", "<!doctype html>"},
      {"", "/index.html", "text/html; charset=utf-8", "<!doctype html>"},
      {"/?token=abc", "/index.html", "text/html; charset=utf-8", "<!doctype html>"},
      {"/index.html", "/index.html", "text/html; charset=utf-8", "<!doctype html>"},
      {"/assets/app.js", "/assets/app.js", "text/javascript; charset=utf-8", ""},
      {"/assets/app.css", "/assets/app.css", "text/css; charset=utf-8", ""},
      {"/assets/logo.png", "/assets/logo.png", "image/png", "\x89PNG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    auto file = Find(c.request);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->path, c.path);
    EXPECT_EQ(file->contentType, c.type);
    EXPECT_GT(file->body.size(), 0u);
    EXPECT_TRUE(file->body.starts_with(c.starts));
  }
}

TEST(EmbeddedAssets, HoldTheVariableFontAndEveryFileThePageNames) {
  bool font = false;
  for (const File& f : All()) {
    if (f.path.ends_with(".woff2")) {
      font = true;
      EXPECT_EQ(f.contentType, "font/woff2");
      EXPECT_TRUE(f.body.starts_with("wOF2")) << f.path;
    }
  }
  EXPECT_TRUE(font);

  // A build whose index.html names a file that was not embedded would show a blank window.
  auto index = Find("/");
  ASSERT_TRUE(index);
  std::string html(index->body);
  // Captures the quoted value of any src or href attribute that begins with /assets/. The body is
  // copied into a std::string because std::sregex_iterator walks std::string iterators.
  std::regex ref(R"re((?:src|href)="(/assets/[^"]+)")re");
  int named = 0;
  // named is counted in the loop's increment step, so after the loop it equals the number of
  // references found, each of which must resolve through Find.
  for (std::sregex_iterator it(html.begin(), html.end(), ref), end; it != end; ++it, ++named) {
    EXPECT_TRUE(Find((*it)[1].str())) << (*it)[1].str();
  }
  EXPECT_GE(named, 2) << html;  // the bundle and the style sheet at least
}

TEST(EmbeddedAssets, FindNothingOutsideTheExactPaths) {
  for (const char* path : {"/nope", "/assets/", "/assets", "//index.html", "/assets/../index.html",
                           "/ASSETS/app.js", "/assets/app.js/", "index.html"}) {
    EXPECT_FALSE(Find(path)) << path;
  }
}

TEST(EmbeddedAssets, NameMediaTypesByExtension) {
  EXPECT_EQ(ContentTypeFor("/a/b.mjs"), "text/javascript; charset=utf-8");
  EXPECT_EQ(ContentTypeFor("/x.svg"), "image/svg+xml");
  EXPECT_EQ(ContentTypeFor("/x"), "application/octet-stream");
  // Only a suffix with at least one character before it counts, so a bare dot-name still maps,
  // while "/png" lacks the dot and does not.
  EXPECT_EQ(ContentTypeFor("/.png"), "image/png");
  EXPECT_EQ(ContentTypeFor("/png"), "application/octet-stream");
}

}  // namespace
}  // namespace tandi::assets
