// Builds zip archives part by part for tests: hand-made workbooks in the forms other programs
// write, and damaged ones. Also the pieces of a minimal workbook.
#pragma once

#include <zip.h>

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tandi::testing {

// Entries in insertion order are written by Save(path); `stored` keeps them uncompressed.
class ZipBuilder {
 public:
  // Parts keep insertion order, and duplicate names are kept. zip_file_add fails on a name already
  // in the archive, so Save then throws.
  ZipBuilder& Add(std::string name, std::string data) {
    parts_.emplace_back(std::move(name), std::move(data));
    return *this;
  }
  // The flag is read only in Save and applies to every part, whenever it was set.
  ZipBuilder& Stored(bool stored) {
    stored_ = stored;
    return *this;
  }

  void Save(const std::string& path) const {
    int err = 0;
    // ZIP_TRUNCATE empties any existing file at path, so a test can rebuild an archive under the
    // same name.
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) throw std::runtime_error("zip_open failed");
    for (const auto& [name, data] : parts_) {
      // With freep 0, libzip neither copies nor frees the buffer. It points into parts_, which
      // outlives zip_close because Save runs on this builder.
      zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
      zip_int64_t index = zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8);
      if (index < 0) {
        // When the add fails the source has not been taken over, so it is freed here. zip_discard
        // drops the archive without writing it.
        zip_source_free(src);
        zip_discard(z);
        throw std::runtime_error("zip_file_add failed");
      }
      zip_set_file_compression(z, static_cast<zip_uint64_t>(index),
                               stored_ ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    // The data is compressed and written only at zip_close. On failure the handle stays open, so
    // zip_discard releases it.
    if (zip_close(z) != 0) {
      zip_discard(z);
      throw std::runtime_error("zip_close failed");
    }
  }

 private:
  std::vector<std::pair<std::string, std::string>> parts_;
  bool stored_ = false;
};

inline std::string ReadFileBytes(const std::string& path) {
  // Stream errors are not checked, so a missing file reads as the empty string.
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
  // trunc replaces existing content, and binary mode writes the bytes without newline translation.
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}

// The package pieces every workbook needs, for sheets listed as (name, part under xl/).
inline ZipBuilder MinimalWorkbook(const std::vector<std::pair<std::string, std::string>>& sheets,
                                  const std::string& sharedStrings = "") {
  // The worksheet parts themselves are not added. The caller must Add each one as "xl/" plus the
  // part given in sheets.
  ZipBuilder z;
  z.Add("[Content_Types].xml",
        "<?xml version=\"1.0\"?><Types "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>");
  z.Add("_rels/.rels",
        "<?xml version=\"1.0\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
        "Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
  std::string wb =
      "<?xml version=\"1.0\"?><workbook "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>";
  std::string rels =
      "<?xml version=\"1.0\"?><Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  // Sheets are numbered from 1. For example, the second sheet gets sheetId 2 and r:id rId2,
  // matching the relationship Id rId2 below.
  int i = 0;
  for (const auto& [name, part] : sheets) {
    ++i;
    // The name and part are inserted without escaping, so they must already be valid in an XML
    // attribute.
    wb += "<sheet name=\"" + name + "\" sheetId=\"" + std::to_string(i) + "\" r:id=\"rId" +
          std::to_string(i) + "\"/>";
    // Target is relative to xl/. For example, a part of "worksheets/sheet1.xml" must be added as
    // "xl/worksheets/sheet1.xml".
    rels += "<Relationship Id=\"rId" + std::to_string(i) +
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
            "worksheet\" Target=\"" +
            part + "\"/>";
  }
  wb += "</sheets></workbook>";
  if (!sharedStrings.empty()) {
    // The id rIdS cannot collide with the numbered sheet ids. With no shared strings, neither this
    // relationship nor the part is written.
    rels +=
        "<Relationship Id=\"rIdS\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "sharedStrings\" Target=\"sharedStrings.xml\"/>";
    z.Add("xl/sharedStrings.xml", sharedStrings);
  }
  rels += "</Relationships>";
  z.Add("xl/workbook.xml", wb);
  z.Add("xl/_rels/workbook.xml.rels", rels);
  return z;
}

// A worksheet part around the given <sheetData> content.
inline std::string SheetXml(const std::string& rows) {
  // rows goes in verbatim, so it must already be <row> markup.
  return "<?xml version=\"1.0\"?><worksheet "
         "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
         rows + "</sheetData></worksheet>";
}

}  // namespace tandi::testing
