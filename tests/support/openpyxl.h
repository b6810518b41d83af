// An independent XLSX reader and writer for tests: Debian's python3-openpyxl, run as a child
// process (/usr/bin/python3, not whatever python3 is first on PATH).
//
//   DumpWorkbook(path)  -> JSON of the first sheet as openpyxl sees it: sheet names, every
//                          stored cell's value and style, merged ranges, row heights, widths.
//   WriteWorkbook(path, spec) writes a workbook from {"sheets": [{"title", "cells": [
//                          {"ref": "A1", "value": …, "format": "…"}]}]}.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

// Passed to posix_spawn so the child runs with the test's own environment.
extern char** environ;

namespace tandi::testing {

// Runs `script` with the arguments; returns its standard output, throws when it fails.
inline std::string RunPython(const std::string& script, const std::vector<std::string>& args) {
  // The script goes in through -c, so the extra arguments appear to it as sys.argv[1] onward.
  std::vector<std::string> argv = {"/usr/bin/python3", "-c", script};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  // posix_spawn takes non-const char pointers, which point into argv. argv must therefore stay
  // alive until the spawn returns.
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only standard output is redirected. Standard error still goes to the test's stderr, so the
  // thrown message carries only what the script printed.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its write end before reading, or read would never see end of file after
  // the child exits.
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    throw std::runtime_error("cannot start /usr/bin/python3");
  }
  std::string text;
  char buf[65536];
  for (;;) {
    // A read error is treated the same as end of file.
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  // Waiting only after the pipe is drained means a child with a lot of output is never blocked on
  // a full pipe.
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("python3 failed: " + text);
  }
  return text;
}

inline nlohmann::json DumpWorkbook(const std::string& path) {
  // The script skips cells that have neither a value nor a style. It reports widths only for
  // columns with customWidth set, keys heights by the row number as a string, and gives colours as
  // the rgb text or as "type:value".
  static const char* kScript = R"PY(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
def color(c):
    if c is None or c.type is None:
        return None
    if c.type == "rgb":
        return c.rgb
    return "%s:%s" % (c.type, c.value)
cells = {}
for row in ws.iter_rows():
    for c in row:
        if c.value is None and not c.has_style:
            continue
        f, fl, a, b = c.font, c.fill, c.alignment, c.border
        cells[c.coordinate] = {
            "value": c.value,
            "bold": bool(f.b),
            "size": f.sz,
            "color": color(f.color) if f.color is not None else None,
            "fill": fl.fill_type,
            "fillColor": color(fl.fgColor) if fl.fill_type else None,
            "h": a.horizontal,
            "v": a.vertical,
            "border": {s: [getattr(b, s).style, color(getattr(b, s).color)]
                       for s in ("left", "top", "bottom", "right")},
            "format": c.number_format,
        }
out = {
    "sheets": wb.sheetnames,
    "title": ws.title,
    "cells": cells,
    "merged": sorted(str(r) for r in ws.merged_cells.ranges),
    "heights": {str(k): d.height for k, d in ws.row_dimensions.items() if d.height is not None},
    "widths": {k: d.width for k, d in ws.column_dimensions.items() if d.customWidth},
    "maxRow": ws.max_row,
}
print(json.dumps(out, ensure_ascii=False))
)PY";
  return nlohmann::json::parse(RunPython(kScript, {path}));
}

inline void WriteWorkbook(const std::string& path, const nlohmann::json& spec) {
  // The default sheet is removed, so the workbook holds only the sheets named in the spec. Each
  // cell's value is set before its number format.
  static const char* kScript = R"PY(
import json, sys, openpyxl
spec = json.load(open(sys.argv[2], encoding="utf-8"))
wb = openpyxl.Workbook()
wb.remove(wb.active)
for sheet in spec["sheets"]:
    ws = wb.create_sheet(sheet["title"])
    for cell in sheet.get("cells", []):
        ws[cell["ref"]] = cell["value"]
        if "format" in cell:
            ws[cell["ref"]].number_format = cell["format"]
wb.save(sys.argv[1])
)PY";
  // The spec goes to a file beside the target path and is read by the script from sys.argv[2],
  // rather than being passed as an argument.
  std::string specPath = path + ".spec.json";
  {
    // The inner scope closes the stream, so the JSON is flushed to disk before Python reads it.
    std::ofstream f(specPath);
    f << spec.dump();
  }
  RunPython(kScript, {path, specPath});
  std::remove(specPath.c_str());
}

}  // namespace tandi::testing
