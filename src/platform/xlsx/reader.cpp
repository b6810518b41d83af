/*
 * Reads spreadsheet workbooks stored as zip archives of XML parts. Open checks the archive against
 * the limits, finds the workbook part through the package relationships, records each sheet's name
 * and part, and loads the shared-string table; ReadRows then turns one sheet into rows of strings.
 * Every part is read whole through ReadPart, which counts decompressed bytes against a per-part
 * limit and a running total. The shared strings and the sheet rows are found with a tag scanner,
 * and each item is parsed on its own with pugixml, so only one item's tree exists at a time. Cells
 * come back as displayed text: strings with escapes decoded, booleans as TRUE or FALSE, and
 * numbers through FormatNumber.
 */
#include "platform/xlsx/reader.h"

#include <fmt/format.h>
#include <zip.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <pugixml.hpp>

namespace tandi::xlsx {
namespace {

// Upper bounds used when parsing cell and row positions.
constexpr int kMaxColumn = 16384;  // XFD
constexpr int kMaxRow = 1048576;

// ---- names and paths -------------------------------------------------------------------

// The element or attribute name without its namespace prefix ("x:sheetData" -> "sheetData").
std::string_view LocalName(const char* name) {
  std::string_view n(name);
  size_t colon = n.rfind(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// Only element nodes match; text and comments never do.
bool Is(const pugi::xml_node& node, std::string_view local) {
  return node.type() == pugi::node_element && LocalName(node.name()) == local;
}

// Returns the first direct child element with that local name, or an empty node, which tests
// false.
pugi::xml_node Child(const pugi::xml_node& node, std::string_view local) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (Is(c, local)) return c;
  }
  return {};
}

// An attribute by local name; `prefixed` asks for one that carries a namespace prefix
// (the relationship id "r:id", as opposed to a plain "id").
pugi::xml_attribute Attr(const pugi::xml_node& node, std::string_view local,
                         bool prefixed = false) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    std::string_view name(a.name());
    if (LocalName(a.name()) != local) continue;
    if (prefixed && name.find(':') == std::string_view::npos) continue;
    return a;
  }
  return {};
}

// All character data directly inside the element (text and CDATA pieces together).
std::string DirectText(const pugi::xml_node& node) {
  std::string out;
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    // Only direct children count; text inside nested elements is not included.
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out += c.value();
  }
  return out;
}

// Writes one code point as 1 to 4 UTF-8 bytes depending on its range; for example 0xE9 becomes
// 0xC3 0xA9.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool Hex4(std::string_view s, uint32_t& v) {
  if (s.size() < 4) return false;
  // All four characters must be hex digits; "00A" or "00G1" fails.
  auto r = std::from_chars(s.data(), s.data() + 4, v, 16);
  return r.ec == std::errc() && r.ptr == s.data() + 4;
}

// Spreadsheet strings escape characters that XML cannot hold as "_xHHHH_" (a carriage
// return is "_x000D_", a literal "_x" sequence is protected as "_x005F_x…").
std::string DecodeEscapes(std::string_view s) {
  // Text with no "_x" is returned as is, without scanning.
  if (s.find("_x") == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    uint32_t cp = 0;
    // An escape is "_", "x", four hex digits, "_"; for example "a_x000D_b" gives "a", a carriage
    // return, "b". Checking i + 6 < size keeps s[i + 6] in range.
    if (s[i] == '_' && i + 6 < s.size() && s[i + 1] == 'x' && Hex4(s.substr(i + 2), cp) &&
        s[i + 6] == '_') {
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        // A surrogate pair written as two escapes.
        uint32_t low = 0;
        if (i + 13 < s.size() && s.substr(i + 7, 2) == "_x" && Hex4(s.substr(i + 9), low) &&
            s[i + 13] == '_' && low >= 0xDC00 && low <= 0xDFFF) {
          // For example "_xD83D__xDE00_" gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600 as one
          // 4-byte character.
          AppendUtf8(out, 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00));
          i += 14;
          continue;
        }
        // A high surrogate with no valid low half, like a lone low surrogate below, is replaced by
        // a fixed three-byte sequence.
        out += "\xEF\xBF\xBD";
      } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
        out += "\xEF\xBF\xBD";
      } else {
        AppendUtf8(out, cp);
      }
      // After "_x005F_" the decoded "_" is followed by the untouched rest, so "_x005F_x0041_"
      // gives "_x0041_".
      i += 7;
      continue;
    }
    out += s[i++];
  }
  return out;
}

// The text of a string item (<si> or <is>): its own <t>, or the <t> of each rich-text run.
// Phonetic hints (<rPh>) are not part of the value.
std::string StringItem(const pugi::xml_node& item) {
  std::string out;
  for (pugi::xml_node c = item.first_child(); c; c = c.next_sibling()) {
    if (Is(c, "t")) {
      out += DirectText(c);
    } else if (Is(c, "r")) {
      if (pugi::xml_node t = Child(c, "t")) out += DirectText(t);
    }
  }
  // Decoding happens after the pieces are joined, so an escape split across two runs still
  // decodes.
  return DecodeEscapes(out);
}

// "a/b/../c" -> "a/c"; "./x" -> "x". Leading ".." that would leave the root are dropped.
std::string NormalisePath(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t pos = 0;
  // Looping while pos <= size also handles the final piece; empty pieces are dropped, so "a//b/"
  // gives "a/b".
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(pos, end - pos);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    pos = end + 1;
  }
  std::string out;
  for (auto p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

// "xl/workbook.xml" gives "xl"; a name without a slash gives an empty string.
std::string DirOf(std::string_view part) {
  size_t slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash));
}

// The relationships part that belongs to `part`: "xl/workbook.xml" -> "xl/_rels/workbook.xml.rels".
std::string RelsPathOf(std::string_view part) {
  std::string dir = DirOf(part);
  size_t slash = part.rfind('/');
  std::string_view base = slash == std::string_view::npos ? part : part.substr(slash + 1);
  // The empty part gives "_rels/.rels", the package-level relationships that Open reads first.
  return (dir.empty() ? std::string() : dir + "/") + "_rels/" + std::string(base) + ".rels";
}

// A relationship's target as an archive entry name.
std::string ResolveTarget(std::string_view sourcePart, std::string_view target) {
  // A target starting with "/" is taken from the archive root. Any other target is relative to the
  // source's folder, so ("xl/worksheets/sheet1.xml", "../sharedStrings.xml") gives
  // "xl/sharedStrings.xml".
  if (!target.empty() && target.front() == '/') return NormalisePath(target.substr(1));
  std::string dir = DirOf(sourcePart);
  return NormalisePath(dir.empty() ? std::string(target) : dir + "/" + std::string(target));
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() &&
         (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Whole mebibytes, rounded down: 104857600 bytes gives "100MB".
std::string MiB(uint64_t bytes) { return fmt::format("{}MB", bytes >> 20); }

// ---- walking large parts item by item ------------------------------------------------------

// A tag scanner: finds the element tags of a document without building it, stepping over
// comments, CDATA sections, processing instructions, the document type and quoted attribute
// values. It lets a sheet be parsed one row at a time, so memory follows the rows kept rather
// than a tree of the whole sheet.
class TagScanner {
 public:
  // kEmpty is a self-closing tag such as <c r="A1"/>.
  enum class Kind { kStart, kEnd, kEmpty };
  struct Tag {
    Kind kind;
    std::string_view local;  // name without prefix
    // begin and end let a caller cut out the exact text of an element, from its start tag through
    // its end tag.
    size_t begin;            // at '<'
    size_t end;              // after '>'
  };

  explicit TagScanner(std::string_view text) : s_(text) {}

  // The next tag; nullopt at the end of the text. Unclosed markup is an error.
  Result<std::optional<Tag>> Next() {
    // Each pass skips one construct that is not an element; the first real tag found is returned.
    for (;;) {
      size_t lt = s_.find('<', pos_);
      if (lt == std::string_view::npos) return std::optional<Tag>{};
      std::string_view rest = s_.substr(lt);
      if (rest.starts_with("<!--")) {
        if (!SkipPast(lt + 4, "-->")) return Broken();
        continue;
      }
      if (rest.starts_with("<![CDATA[")) {
        if (!SkipPast(lt + 9, "]]>")) return Broken();
        continue;
      }
      if (rest.starts_with("<?")) {
        if (!SkipPast(lt + 2, "?>")) return Broken();
        continue;
      }
      // Quoted strings are skipped whole, and brackets are counted so that a '>' inside the
      // internal subset does not end the declaration.
      if (rest.starts_with("<!")) {  // document type, with an optional internal subset
        int brackets = 0;
        size_t i = lt + 2;
        for (; i < s_.size(); ++i) {
          char ch = s_[i];
          if (ch == '"' || ch == '\'') {
            i = s_.find(ch, i + 1);
            if (i == std::string_view::npos) return Broken();
          } else if (ch == '[') {
            ++brackets;
          } else if (ch == ']') {
            --brackets;
          } else if (ch == '>' && brackets <= 0) {
            break;
          }
        }
        if (i >= s_.size()) return Broken();
        pos_ = i + 1;
        continue;
      }
      bool closing = rest.starts_with("</");
      size_t nameStart = lt + (closing ? 2 : 1);
      size_t i = nameStart;
      while (i < s_.size() && !IsSpace(s_[i]) && s_[i] != '>' && s_[i] != '/') ++i;
      // An empty name, as in "<>" or "< a", or a tag that runs to the end of the text, is broken
      // markup.
      if (i == nameStart || i >= s_.size()) return Broken();
      std::string_view name = s_.substr(nameStart, i - nameStart);
      bool empty = false;
      // Quoted attribute values are skipped whole so that a '>' inside one does not end the tag; a
      // bare '<' before the '>' means broken markup.
      for (; i < s_.size(); ++i) {
        char ch = s_[i];
        if (ch == '"' || ch == '\'') {
          i = s_.find(ch, i + 1);
          if (i == std::string_view::npos) return Broken();
        } else if (ch == '>') {
          break;
        } else if (ch == '<') {
          return Broken();
        }
      }
      if (i >= s_.size()) return Broken();
      if (!closing) {
        // Looks back from the '>' past whitespace for '/', so "<c/>" and "<c />" are both empty
        // elements.
        size_t j = i;
        while (j > nameStart && IsSpace(s_[j - 1])) --j;
        empty = s_[j - 1] == '/';
      }
      pos_ = i + 1;
      size_t colon = name.rfind(':');
      std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
      return std::optional<Tag>{Tag{closing ? Kind::kEnd
                                    : empty ? Kind::kEmpty
                                            : Kind::kStart,
                                    local, lt, pos_}};
    }
  }

 private:
  static bool IsSpace(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }
  bool SkipPast(size_t from, std::string_view end) {
    size_t at = s_.find(end, from);
    if (at == std::string_view::npos) return false;
    pos_ = at + end.size();
    return true;
  }
  std::unexpected<Error> Broken() const { return Fail("XML 구조가 끝나지 않았습니다"); }

  // A view only: the text must outlive the scanner and every Tag it returns.
  std::string_view s_;
  size_t pos_ = 0;
};

// Calls `item` with the text of every element reached by `path` below the root ({"si"}: the
// root's <si> children; {"sheetData", "row"}: the rows), in document order. Elements are
// matched by local name. Stops at the first error, of the scan or of `item`.
template <class F>
Status ForEachItem(std::string_view xml, const std::vector<std::string_view>& path, F&& item) {
  // path must not be empty. For {"sheetData", "row"}: the root opens at depth 0 and is skipped;
  // <sheetData> at depth 1 raises matched to 1; each <row> at depth 2 starts an item whose text
  // runs through its </row>; when </sheetData> closes, matched returns to 0 and the scan stops.
  TagScanner scan(xml);
  const size_t last = path.size() - 1;
  size_t depth = 0;      // elements open
  size_t matched = 0;    // leading path elements open, each one level below the previous
  size_t itemBegin = 0;  // start of the item being collected
  bool inItem = false;
  for (;;) {
    auto next = scan.Next();
    if (!next) return std::unexpected(next.error());
    if (!*next) break;
    const TagScanner::Tag& tag = **next;
    if (tag.kind == TagScanner::Kind::kEnd) {
      if (depth == 0) return Fail("XML 구조가 맞지 않습니다");
      --depth;
      // The item's own end tag brings depth back to the level where it opened.
      if (inItem && depth == matched + 1) {
        inItem = false;
        if (auto st = item(xml.substr(itemBegin, tag.end - itemBegin)); !st) return st;
      } else if (!inItem && matched > 0 && depth == matched) {
        --matched;                            // a container on the path closed
        // With a one-element path such as {"si"}, scanning continues to the end of the text
        // instead.
        if (matched == 0 && last > 0) break;  // nothing more can follow
      }
      continue;
    }
    if (!inItem && depth == matched + 1) {
      if (matched == last && tag.local == path[last]) {
        // A self-closing item such as <si/> is passed as its own tag text.
        if (tag.kind == TagScanner::Kind::kEmpty) {
          if (auto st = item(xml.substr(tag.begin, tag.end - tag.begin)); !st) return st;
          continue;
        }
        inItem = true;
        itemBegin = tag.begin;
      } else if (matched < last && tag.local == path[matched] &&
                 tag.kind == TagScanner::Kind::kStart) {
        ++matched;
      }
    }
    if (tag.kind == TagScanner::Kind::kStart) ++depth;
  }
  if (inItem) return Fail("XML 구조가 끝나지 않았습니다");
  return Ok();
}

// Parses one item's text as an XML fragment into `doc` and returns its element.
Result<pugi::xml_node> ParseItem(std::string_view text, pugi::xml_document& doc) {
  // The fragment flag accepts the text of a single item. The same doc is reloaded for every item,
  // so the returned node is valid only until the next call.
  pugi::xml_parse_result parsed =
      doc.load_buffer(text.data(), text.size(),
                      pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_fragment,
                      pugi::encoding_utf8);
  if (!parsed) return Fail(fmt::format("XML 오류: {}", parsed.description()));
  pugi::xml_node node = doc.first_child();
  while (node && node.type() != pugi::node_element) node = node.next_sibling();
  if (!node) return Fail("XML 오류: 빈 항목");
  return node;
}

}  // namespace

// ---- the archive -------------------------------------------------------------------------

struct Workbook::State {
  zip_t* zip = nullptr;
  Limits limits;
  // Bytes read by every successful ReadPart over the workbook's life, so maxReadTotal also caps
  // the sheets read later through ReadRows.
  uint64_t readTotal = 0;
  std::vector<std::string> sheetNames;
  // Parallel to sheetNames, one entry per sheet in workbook order.
  std::vector<std::string> sheetParts;  // "" when the workbook names no part for the sheet
  std::vector<std::string> sharedStrings;

  ~State() {
    if (zip) zip_discard(zip);  // opened read-only: nothing to write back
  }

  std::optional<zip_uint64_t> Locate(const std::string& name) {
    zip_int64_t index = zip_name_locate(zip, name.c_str(), 0);
    // An exact name match is tried first; a case-insensitive match is the fallback.
    if (index < 0) index = zip_name_locate(zip, name.c_str(), ZIP_FL_NOCASE);
    if (index < 0) return std::nullopt;
    return static_cast<zip_uint64_t>(index);
  }

  // Reads one part whole, trusting none of the sizes the archive declares. nullopt (without
  // an error) when the part does not exist.
  Result<std::optional<std::string>> ReadPart(const std::string& name) {
    auto index = Locate(name);
    if (!index) return std::optional<std::string>{};
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip, *index, 0, &st) != 0) {
      return Fail(fmt::format("파일이 손상되었습니다 ({})", name));
    }
    // The declared size is checked up front and the real size again while reading, since the two
    // may differ.
    if ((st.valid & ZIP_STAT_SIZE) && st.size > limits.maxPartBytes) {
      return Fail(fmt::format("압축을 풀면 너무 큰 파일입니다 ({}: {} 초과)", name,
                              MiB(limits.maxPartBytes)));
    }
    zip_file_t* file = zip_fopen_index(zip, *index, 0);
    if (!file) {
      int code = zip_error_code_zip(zip_get_error(zip));
      // Password-related libzip codes get their own message instead of "damaged".
      if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_ENCRNOTSUPP) {
        return Fail("암호가 걸린 파일은 읽을 수 없습니다");
      }
      return Fail(fmt::format("파일이 손상되었습니다 ({}: {})", name,
                              zip_error_strerror(zip_get_error(zip))));
    }
    std::string out;
    // The reserve is bounded, because a declared size above maxPartBytes was already refused.
    if (st.valid & ZIP_STAT_SIZE) out.reserve(static_cast<size_t>(st.size));
    char buf[64 * 1024];
    for (;;) {
      zip_int64_t n = zip_fread(file, buf, sizeof buf);
      if (n < 0) {
        std::string why = zip_file_strerror(file);
        zip_fclose(file);
        return Fail(fmt::format("파일이 손상되었습니다 ({}: {})", name, why));
      }
      if (n == 0) break;
      out.append(buf, static_cast<size_t>(n));
      // Limits are checked after each 64 KiB chunk, so a refusal can come at most one chunk past
      // the limit.
      if (out.size() > limits.maxPartBytes) {
        zip_fclose(file);
        return Fail(fmt::format("압축을 풀면 너무 큰 파일입니다 ({}: {} 초과)", name,
                                MiB(limits.maxPartBytes)));
      }
      if (readTotal + out.size() > limits.maxReadTotal) {
        zip_fclose(file);
        return Fail(
            fmt::format("압축을 풀면 너무 큰 파일입니다 (합계 {} 초과)", MiB(limits.maxReadTotal)));
      }
    }
    if (zip_fclose(file) != 0) {
      return Fail(fmt::format("파일이 손상되었습니다 ({})", name));
    }
    // Only parts read in full are added to the running total.
    readTotal += out.size();
    return std::optional<std::string>{std::move(out)};
  }

  // Reads and parses one XML part. `text` keeps the buffer the document points into.
  Result<bool> ParsePart(const std::string& name, std::string& text, pugi::xml_document& doc) {
    auto part = ReadPart(name);
    if (!part) return std::unexpected(part.error());
    // A missing part yields false rather than an error.
    if (!*part) return false;
    text = std::move(**part);
    // Whitespace-only text is kept where it is an element's only content (<t> </t>).
    pugi::xml_parse_result parsed = doc.load_buffer_inplace(
        text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
    if (!parsed) {
      return Fail(fmt::format("파일이 손상되었습니다 ({}: XML 오류, {}번째 바이트: {})", name,
                              parsed.offset, parsed.description()));
    }
    return true;
  }

  // id -> (type, target entry) of the relationships of `part`; empty when it has none.
  Result<std::map<std::string, std::pair<std::string, std::string>>> Relationships(
      const std::string& part) {
    std::map<std::string, std::pair<std::string, std::string>> out;
    std::string text;
    pugi::xml_document doc;
    auto parsed = ParsePart(RelsPathOf(part), text, doc);
    if (!parsed) return std::unexpected(parsed.error());
    if (!*parsed) return out;
    pugi::xml_node root = doc.document_element();
    for (pugi::xml_node r = root.first_child(); r; r = r.next_sibling()) {
      if (!Is(r, "Relationship")) continue;
      // External targets name no archive entry and are skipped.
      if (std::string_view(Attr(r, "TargetMode").value()) == "External") continue;
      std::string id = Attr(r, "Id").value();
      std::string type = Attr(r, "Type").value();
      std::string target = Attr(r, "Target").value();
      // Entries without an id or a target are dropped, and emplace keeps the first of any
      // duplicate ids. The map is ordered by id, so later "first match" loops go in id order, not
      // in document order.
      if (id.empty() || target.empty()) continue;
      out.emplace(id, std::make_pair(type, ResolveTarget(part, target)));
    }
    return out;
  }
};

Workbook::Workbook(std::unique_ptr<State> state) : state_(std::move(state)) {}
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

const std::vector<std::string>& Workbook::SheetNames() const { return state_->sheetNames; }

namespace {

bool LooksLikeLegacyOffice(const std::string& path) {
  static const unsigned char kOle[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  // A file that cannot be opened or has fewer than eight bytes does not match.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  unsigned char head[8] = {};
  size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  return n == sizeof head && std::memcmp(head, kOle, sizeof head) == 0;
}

Error OpenError(const std::string& path, int code) {
  // libzip open codes are mapped to user messages; a non-zip file is checked further by its
  // header, and other codes use libzip's own text.
  switch (code) {
    case ZIP_ER_NOENT:
      return Error{"파일이 없습니다"};
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
      return Error{"파일을 읽을 수 없습니다"};
    case ZIP_ER_NOZIP:
      if (LooksLikeLegacyOffice(path)) {
        return Error{
            "암호가 걸려 있거나 예전 형식(.xls)의 파일입니다. 암호를 풀고 "
            "Excel 통합 문서(.xlsx)로 저장한 뒤 다시 시도해주세요"};
      }
      return Error{"Excel 통합 문서(.xlsx) 형식이 아닙니다"};
    case ZIP_ER_INCONS:
      return Error{"파일이 손상되었습니다 (압축 구조 불일치)"};
    default: {
      zip_error_t err;
      // A temporary zip_error is built from the code to get its text, then released.
      zip_error_init_with_code(&err, code);
      Error e{fmt::format("파일을 열 수 없습니다 ({})", zip_error_strerror(&err))};
      zip_error_fini(&err);
      return e;
    }
  }
}

}  // namespace

Result<Workbook> Workbook::Open(const std::string& path, const Limits& limits) {
  auto state = std::make_unique<State>();
  state->limits = limits;
  int code = 0;
  state->zip = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!state->zip) return std::unexpected(OpenError(path, code));

  zip_int64_t entries = zip_get_num_entries(state->zip, 0);
  if (entries < 0) return Fail("파일이 손상되었습니다 (압축 목록)");
  // The entry count is checked before any entry is inspected.
  if (static_cast<uint64_t>(entries) > limits.maxEntries) {
    return Fail(fmt::format("압축 안의 파일이 너무 많습니다 ({}개)", entries));
  }
  uint64_t declared = 0;
  for (zip_int64_t i = 0; i < entries; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    // Entries whose stat fails are skipped, not treated as errors; the total is checked after each
    // entry, so a refusal comes as soon as the sum passes the limit.
    if (zip_stat_index(state->zip, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
    if (st.valid & ZIP_STAT_SIZE) declared += st.size;
    if (declared > limits.maxDeclaredTotal) {
      return Fail(
          fmt::format("압축을 풀면 너무 큰 파일입니다 ({} 초과)", MiB(limits.maxDeclaredTotal)));
    }
  }

  // The package's main part, normally xl/workbook.xml.
  std::string workbookPart = "xl/workbook.xml";
  {
    // Without package relationships, or without an officeDocument entry, the default workbook path
    // is used.
    auto rels = state->Relationships("");
    if (!rels) return std::unexpected(rels.error());
    for (const auto& [id, rel] : *rels) {
      if (EndsWith(rel.first, "/officeDocument")) {
        workbookPart = rel.second;
        break;
      }
    }
  }

  std::string text;
  pugi::xml_document doc;
  auto parsed = state->ParsePart(workbookPart, text, doc);
  if (!parsed) return std::unexpected(parsed.error());
  pugi::xml_node root = doc.document_element();
  // A missing workbook part, or one whose root is not <workbook>, gives the same refusal.
  if (!*parsed || !Is(root, "workbook")) return Fail("Excel 통합 문서가 아닙니다");

  auto rels = state->Relationships(workbookPart);
  if (!rels) return std::unexpected(rels.error());

  if (pugi::xml_node sheets = Child(root, "sheets")) {
    for (pugi::xml_node s = sheets.first_child(); s; s = s.next_sibling()) {
      if (!Is(s, "sheet")) continue;
      state->sheetNames.emplace_back(Attr(s, "name").value());
      std::string part;
      // Only a prefixed id (r:id) is looked up. A sheet whose id is unknown keeps an empty part,
      // and the error comes only when that sheet is read, so the other sheets stay readable.
      if (auto it = rels->find(Attr(s, "id", true).value()); it != rels->end()) {
        part = it->second.second;
      }
      state->sheetParts.push_back(std::move(part));
    }
  }

  std::string sstPart;
  for (const auto& [id, rel] : *rels) {
    if (EndsWith(rel.first, "/sharedStrings")) {
      sstPart = rel.second;
      break;
    }
  }
  // When no shared-strings relationship exists, the usual path is tried; if that part is missing
  // too, the table stays empty.
  if (sstPart.empty()) sstPart = "xl/sharedStrings.xml";
  auto sstText = state->ReadPart(sstPart);
  if (!sstText) return std::unexpected(sstText.error());
  if (*sstText) {
    pugi::xml_document item;
    // One pugixml document is reused for every <si>, and the items are appended in order, so a
    // cell's index selects the matching item.
    Status st = ForEachItem(**sstText, {"si"}, [&](std::string_view text) -> Status {
      auto si = ParseItem(text, item);
      if (!si) return std::unexpected(si.error());
      state->sharedStrings.push_back(StringItem(*si));
      return Ok();
    });
    if (!st) {
      return Fail(fmt::format("파일이 손상되었습니다 ({}: {})", sstPart, st.error().message));
    }
  }
  return Workbook(std::move(state));
}

Result<std::vector<Row>> Workbook::ReadRows(size_t index) {
  State& s = *state_;
  // index counts sheets in workbook order, from 0.
  if (index >= s.sheetParts.size()) return Fail("시트가 없습니다");
  const std::string& part = s.sheetParts[index];
  if (part.empty()) {
    return Fail(
        fmt::format("파일이 손상되었습니다 (시트 '{}'의 위치가 없습니다)", s.sheetNames[index]));
  }
  auto text = s.ReadPart(part);
  if (!text) return std::unexpected(text.error());
  if (!*text) return Fail(fmt::format("파일이 손상되었습니다 ({} 없음)", part));

  // Rows are parsed one at a time (a tree of the whole sheet would take several times the
  // size of its text); a chart sheet or an empty sheet has no rows.
  std::vector<Row> rows;
  // For example, a first value at row 3, column 2 adds 3 for the rows and 2 for the cells, giving
  // 5.
  size_t slots = 0;  // cell positions held, gaps included, plus one per row
  int rowNumber = 0;
  // This separates errors raised while handling a row, which keep their own text, from scan or
  // parse errors, which are wrapped with the part name below.
  bool rowFailed = false;
  pugi::xml_document doc;
  Status walked =
      ForEachItem(**text, {"sheetData", "row"}, [&](std::string_view rowText) -> Status {
        auto parsed = ParseItem(rowText, doc);
        if (!parsed) return std::unexpected(parsed.error());
        rowFailed = true;  // from here on, errors carry their final wording
        pugi::xml_node r = *parsed;
        // An explicit row number must be 1 to 1048576 and may jump or go back; without one, the
        // row follows the previous number.
        if (pugi::xml_attribute ra = Attr(r, "r")) {
          std::string_view v = Trim(ra.value());
          int n = 0;
          auto res = std::from_chars(v.data(), v.data() + v.size(), n);
          if (res.ec != std::errc() || res.ptr != v.data() + v.size() || n < 1 || n > kMaxRow) {
            return Fail(fmt::format("파일이 손상되었습니다 (잘못된 행 번호 '{}')", ra.value()));
          }
          rowNumber = n;
        } else {
          ++rowNumber;
          if (rowNumber > kMaxRow) return Fail("파일이 손상되었습니다 (행이 너무 많습니다)");
        }

        int column = 0;
        for (pugi::xml_node c = r.first_child(); c; c = c.next_sibling()) {
          if (!Is(c, "c")) continue;
          if (pugi::xml_attribute ref = Attr(c, "r")) {
            int refRow = 0;
            // The row part of the reference is ignored: the cell always belongs to the enclosing
            // row.
            if (!ParseCellName(Trim(ref.value()), column, refRow)) {
              return Fail(fmt::format("파일이 손상되었습니다 (잘못된 셀 위치 '{}')", ref.value()));
            }
          } else {
            // A cell without a reference sits right after the previous cell; the count starts at
            // column 1.
            ++column;
            if (column > kMaxColumn) return Fail("파일이 손상되었습니다 (열이 너무 많습니다)");
          }

          std::string_view type = Attr(c, "t").value();
          pugi::xml_node v = Child(c, "v");
          std::string value;
          if (type == "s") {
            // A shared-string cell without <v> is skipped; any other index must be a whole number
            // inside the table.
            if (!v) continue;
            std::string_view raw = Trim(DirectText(v));
            size_t i = 0;
            auto res = std::from_chars(raw.data(), raw.data() + raw.size(), i);
            if (res.ec != std::errc() || res.ptr != raw.data() + raw.size() ||
                i >= s.sharedStrings.size()) {
              return Fail(fmt::format("파일이 손상되었습니다 (없는 공유 문자열 {}번)", raw));
            }
            value = s.sharedStrings[i];
          } else if (type == "inlineStr") {
            if (pugi::xml_node is = Child(c, "is")) {
              value = StringItem(is);
            } else if (v) {
              value = DecodeEscapes(DirectText(v));
            }
          } else if (type == "b") {
            std::string raw(Trim(DirectText(v)));
            value = raw == "1" ? "TRUE" : raw == "0" ? "FALSE" : raw;
          } else if (type == "str") {
            value = DecodeEscapes(DirectText(v));
          } else if (type.empty() || type == "n") {
            if (v) value = FormatNumber(DirectText(v));
          } else {  // "e" (error values), "d" (ISO dates) and anything unknown: as written
            value = DirectText(v);
          }
          if (value.empty()) continue;  // an empty cell changes nothing, so rows end at a value

          // Each limit check comes before its resize, so the limit holds before any memory is
          // taken.
          if (rows.size() < static_cast<size_t>(rowNumber)) {
            slots += static_cast<size_t>(rowNumber) - rows.size();
            if (slots > s.limits.maxCells) {
              return Fail(fmt::format("시트가 너무 큽니다 (칸 {}개 초과)", s.limits.maxCells));
            }
            rows.resize(static_cast<size_t>(rowNumber));
          }
          Row& row = rows[static_cast<size_t>(rowNumber) - 1];
          if (row.size() < static_cast<size_t>(column)) {
            slots += static_cast<size_t>(column) - row.size();
            if (slots > s.limits.maxCells) {
              return Fail(fmt::format("시트가 너무 큽니다 (칸 {}개 초과)", s.limits.maxCells));
            }
            row.resize(static_cast<size_t>(column));
          }
          // A later cell at the same position, from a repeated reference or row number, overwrites
          // the earlier value.
          row[static_cast<size_t>(column) - 1] = std::move(value);
        }
        rowFailed = false;
        return Ok();
      });
  if (!walked) {
    if (rowFailed) return std::unexpected(walked.error());
    return Fail(fmt::format("파일이 손상되었습니다 ({}: {})", part, walked.error().message));
  }
  return rows;
}

// ---- cell names and numbers ------------------------------------------------------------------

std::string CellName(int column, int row) {
  // Letters follow bijective base 26: for column 28, (27 % 26) gives 'B' and the next step gives
  // 'A', so CellName(28, 5) is "AB5". Column 0 or below gives only the row digits.
  std::string letters;
  for (int c = column; c > 0; c = (c - 1) / 26) {
    letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  }
  return letters + std::to_string(row);
}

bool ParseCellName(std::string_view name, int& column, int& row) {
  size_t i = 0;
  int col = 0;
  // Reads up to four letters, in either case, as a column: "XFD" is 24·676 + 6·26 + 4 = 16384. A
  // fifth letter is left for the digit check and fails it, as does a leading "$".
  while (i < name.size() && i < 4) {
    char ch = name[i];
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (ch < 'A' || ch > 'Z') break;
    col = col * 26 + (ch - 'A' + 1);
    ++i;
  }
  if (i == 0 || col > kMaxColumn) return false;
  std::string_view digits = name.substr(i);
  // The row needs 1 to 7 digits within 1 to 1048576; the outputs change only on success.
  if (digits.empty() || digits.size() > 7) return false;
  int r = 0;
  auto res = std::from_chars(digits.data(), digits.data() + digits.size(), r);
  if (res.ec != std::errc() || res.ptr != digits.data() + digits.size() || r < 1 || r > kMaxRow)
    return false;
  column = col;
  row = r;
  return true;
}

std::string FormatNumber(std::string_view raw) {
  std::string_view s = Trim(raw);
  std::string_view body = s;
  bool negative = false;
  // The sign is removed before from_chars, which does not accept a leading '+' for doubles.
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  // Input that is not a number, including a lone sign, is returned as given, untrimmed.
  if (body.empty()) return std::string(raw);
  // Whole numbers keep every digit (no rounding through a double).
  if (body.find_first_not_of("0123456789") == std::string_view::npos) {
    // Leading zeros are dropped and a zero loses its sign: "-007" gives "-7", "-0" gives "0",
    // "+12" gives "12".
    size_t nz = body.find_first_not_of('0');
    std::string_view digits = nz == std::string_view::npos ? "0" : body.substr(nz);
    return (negative && digits != "0" ? "-" : "") + std::string(digits);
  }
  double d = 0;
  auto res = std::from_chars(body.data(), body.data() + body.size(), d);
  // Infinity and NaN, which from_chars accepts, are refused here.
  if (res.ec != std::errc() || res.ptr != body.data() + body.size() || !std::isfinite(d)) {
    return std::string(raw);
  }
  if (negative) d = -d;
  // Round to the 15 significant digits a spreadsheet shows, then write the shortest plain
  // decimal of that value (never an exponent).
  char buf[512];
  // The value is rounded to 15 significant digits and read back, so 0.1000000000000000055 becomes
  // 0.1 and "1E-3" is written as "0.001".
  auto r1 = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 15);
  double shown = d;
  std::from_chars(buf, r1.ptr, shown);
  if (shown == 0) shown = 0;  // no "-0"
  // With no precision, fixed notation writes the shortest decimal that reads back as the same
  // double.
  auto r2 = std::to_chars(buf, buf + sizeof buf, shown, std::chars_format::fixed);
  if (r2.ec != std::errc()) return std::string(raw);
  return std::string(buf, r2.ptr);
}

}  // namespace tandi::xlsx
