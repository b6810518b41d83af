// Spreadsheet exchange benchmarks: the received-list export and the received import over
// events of growing size. Besides time, each reports `peak_extra_MiB`, how far the process's
// peak resident memory rose above its level before the call; for the export it must stay
// flat as the rows grow (the rows are streamed), for the import it grows with the sheet.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>

#include "core/db/migrate.h"
#include "modules/excelio/service.h"
#include "platform/xlsx/writer.h"
#include "tests/support/scripted_shell.h"
#include "tests/support/test_support.h"

namespace {

using namespace tandi;

// Resident memory now and its peak, in KiB, from /proc/self/status.
long StatusKiB(const char* key) {
  // Scans the status lines for one that begins with `key` and parses the number after it; stol
  // skips the padding and stops at " kB", so "VmRSS:   12345 kB" gives 12345. Answers 0 if the key
  // or the file is missing.
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
  }
  return 0;
}

// Resets the peak so that the next reading shows the peak of what follows.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A fresh migrated database in a temporary folder holding one event, two custom fields and `gifts`
// received rows, each with two field values. `dir` is declared first so that its folder exists
// when the constructor opens the database in it.
struct Ledger {
  tandi::testing::TempDir dir;
  std::shared_ptr<Db> db;
  std::shared_ptr<Bus> bus = std::make_shared<Bus>(nullptr);
  tandi::testing::ScriptedShell shell;
  excelio::Service service;
  int64_t eventId = 0;

  // All rows are inserted in one transaction so that large sizes are filled in a single commit.
  explicit Ledger(int64_t gifts) {
    db = *Db::Open(dir.File("tandi.db"));
    (void)Migrate(*db, tandi::testing::AllMigrations());
    service.Wire(db, bus);
    service.SetShell(&shell);
    (void)db->Transaction([&](Conn& c) -> Status {
      (void)c.Exec(
          "INSERT INTO event_type (name, created_at, updated_at) VALUES ('결혼식', 'x', 'x')");
      (void)c.Exec(
          "INSERT INTO my_event (event_type_id, title, event_date, location, target_name,"
          " created_at, updated_at) VALUES (1, '벤치 결혼식', '2025-05-10', '서울', '신랑', 'x', "
          "'x')");
      // Taken right after the event insert, before any other insert changes the last id.
      eventId = c.LastInsertId();
      (void)c.Exec(
          "INSERT INTO custom_field (target_menu, field_name, field_type, sort_order,"
          " created_at) VALUES ('myevent', '식권', 'checkbox', 1, 'x'),"
          " ('myevent', '방명록', 'text', 2, 'x')");
      // Prepared once and reused for every row: each row calls Reset, then binds and runs.
      auto insert = c.Prepare(
          "INSERT INTO received (my_event_id, name, phone, phone_clean, relationship, amount,"
          " notes, created_at, updated_at) VALUES (?, ?, '010-1234-5678', '01012345678',"
          " '친구', ?, '대학 동기 모임에서 함께 옴', 'x', 'x')");
      auto value =
          c.Prepare("INSERT INTO custom_field_value (field_id, record_id, val) VALUES (?, ?, ?)");
      // Amount is 50000 plus 10000 times i mod 7: i=0 gives 50000, i=6 gives 110000, and i=7
      // starts over at 50000.
      for (int64_t i = 0; i < gifts; ++i) {
        insert->Reset();
        (void)insert->BindAll(eventId, "홍길동" + std::to_string(i), 50000 + i % 7 * 10000);
        (void)insert->Run();
        // The id of the received row just inserted links its two field values to it.
        int64_t id = c.LastInsertId();
        value->Reset();
        (void)value->BindAll(int64_t{1}, id, i % 2 ? "true" : "false");
        (void)value->Run();
        value->Reset();
        (void)value->BindAll(int64_t{2}, id, std::to_string(i));
        (void)value->Run();
      }
      return Ok();
    });
  }
};

// The ledger is built before the timed loop, so only the export is measured.
void BM_ExportReceived(benchmark::State& state) {
  Ledger ledger(state.range(0));
  const std::string path = ledger.dir.File("out.xlsx");
  long extra = 0;
  for (auto _ : state) {
    // Set on every iteration because each export reads the path from the scripted shell.
    ledger.shell.AnswerPath(path);
    // Reads current memory, resets the peak, and then measures the peak reached during the call. A
    // start of 40000 KiB and a peak of 46144 KiB give 6144 KiB, which is reported as 6 MiB.
    long before = StatusKiB("VmRSS:");
    ResetPeak();
    auto written = ledger.service.ExportMyEvent(ledger.eventId);
    // The largest rise over all iterations is kept.
    extra = std::max(extra, StatusKiB("VmHWM:") - before);
    if (!written) state.SkipWithError(written.error().message.c_str());
  }
  // Items are iterations times rows, so the reported rate is rows per second.
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["peak_extra_MiB"] = static_cast<double>(extra) / 1024.0;
}
// Sizes of 1000, 10000 and 100000 rows, reported in milliseconds.
BENCHMARK(BM_ExportReceived)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A filled-in import sheet of `rows` gifts, written with our own writer.
std::string ImportBook(const tandi::testing::TempDir& dir, int64_t rows) {
  // Row 1 holds the eight headers and gift i goes on row i+2, so gift 0 is on row 2.
  const std::string path = dir.File("in.xlsx");
  auto w = xlsx::Writer::Create(path, "S");
  const char* headers[] = {"이름", "전화번호", "관계", "금액", "참석여부", "구분", "답례", "비고"};
  // Column c takes headers[c-1], matching the 1-based columns to the 0-based array.
  for (int c = 1; c <= 8; ++c) (void)w->Text(1, c, headers[c - 1]);
  for (int64_t i = 0; i < rows; ++i) {
    int r = static_cast<int>(i) + 2;
    (void)w->Text(r, 1, "홍길동" + std::to_string(i));
    (void)w->Text(r, 2, "010-1234-5678");
    (void)w->Text(r, 3, "친구");
    (void)w->Number(r, 4, 50000);
    (void)w->Text(r, 5, "직접 참석");
    (void)w->Text(r, 6, "신랑측");
    (void)w->Text(r, 7, i % 2 ? "예" : "아니오");
    (void)w->Text(r, 8, "대학 동기 모임에서 함께 옴");
  }
  (void)w->Save();
  return path;
}

// The sheet is written once before the loop. Building a fresh empty ledger and destroying it both
// run with timing paused, so only the import is timed.
void BM_ImportReceived(benchmark::State& state) {
  tandi::testing::TempDir dir;
  const std::string book = ImportBook(dir, state.range(0));
  long extra = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto target = std::make_unique<Ledger>(0);
    target->shell.AnswerPath(book);
    state.ResumeTiming();
    long before = StatusKiB("VmRSS:");
    ResetPeak();
    // The event id comes from the fresh ledger's own event.
    auto imported = target->service.ImportReceived(target->eventId);
    extra = std::max(extra, StatusKiB("VmHWM:") - before);
    // Both layers of the result must hold a value, and every row must be counted as a success;
    // otherwise the run is marked failed.
    if (!imported || !*imported || (**imported).successRows != state.range(0)) {
      state.SkipWithError("import failed");
    }
    state.PauseTiming();
    target.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["peak_extra_MiB"] = static_cast<double>(extra) / 1024.0;
}
// The import uses the same three sizes as the export so the two can be compared row for row.
BENCHMARK(BM_ImportReceived)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
