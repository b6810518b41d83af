// The received import: the first sheet of a workbook, its columns recognised by the words of
// the header row, every data row inserted as a received gift in one transaction.
#include <fmt/format.h>

#include "core/text/phone.h"
#include "modules/excelio/rules.h"
#include "modules/excelio/service.h"
#include "platform/xlsx/reader.h"

namespace tandi::excelio {

Result<std::optional<ImportResult>> Service::ImportReceived(int64_t eventId) {
  auto shell = RequireShell();
  if (!shell) return std::unexpected(shell.error());

  FileDialogOptions options{"축의·부의금 엑셀 파일 선택", "", "Excel 통합 문서 (*.xlsx)", "*.xlsx"};
  auto chosen = (*shell)->OpenFileDialog(options);
  if (!chosen || chosen->empty()) return std::optional<ImportResult>{};

  std::vector<xlsx::Row> rows;
  {
    auto book = xlsx::Workbook::Open(*chosen);
    if (!book) return Wrap("엑셀 파일을 열 수 없습니다: ", book.error());
    if (book->SheetNames().empty()) return Fail("엑셀 파일에 시트가 없습니다.");
    // A sheet that cannot be unpacked or parsed is a damaged file, reported as such.
    auto read = book->ReadRows(0);
    if (!read) return Wrap("엑셀 파일을 열 수 없습니다: ", read.error());
    rows = std::move(*read);
  }  // the workbook is closed here, before the database is touched
  if (rows.size() < 2) return Fail("데이터가 없거나 읽을 수 없습니다.");

  const ColumnRoles roles = AssignRoles(rows[0]);
  if (roles.name < 0 || roles.amount < 0) {
    return Fail("엑셀 첫 줄에서 '이름'과 '금액' 열을 찾을 수 없습니다.\n양식을 확인해주세요.");
  }

  ImportResult result;
  result.totalRows = static_cast<int>(rows.size() - 1);
  const std::string now = Rfc3339(clock_());

  Status stored = db_->With([&](Conn& c) -> Status {
    if (auto begun = c.ExecScript("BEGIN"); !begun) return begun;
    bool open = true;
    auto rollback = [&] {
      if (open) (void)c.ExecScript("ROLLBACK");
      open = false;
    };

    auto insert = c.Prepare(
        "INSERT INTO received (my_event_id, name, phone, phone_clean, relationship, amount,"
        " payment_method, attendance, is_thanked, member_side, notes, created_at, updated_at)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!insert) {
      rollback();
      return std::unexpected(insert.error());
    }

    for (size_t i = 1; i < rows.size(); ++i) {
      const xlsx::Row& row = rows[i];
      const size_t rowNumber = i + 1;  // as in the sheet: the header is row 1
      auto cell = [&](int column) -> std::string_view {
        if (column < 0 || static_cast<size_t>(column) >= row.size()) return {};
        return TrimSpace(row[static_cast<size_t>(column)]);
      };
      auto orDefault = [](std::string_view v, std::string_view fallback) {
        return std::string(v.empty() ? fallback : v);
      };

      if (row.empty()) {
        ++result.skippedRows;
        continue;
      }
      const std::string name(cell(roles.name));
      if (name.empty()) {
        ++result.skippedRows;
        continue;
      }
      const int64_t amount = ParseAmount(cell(roles.amount));
      if (amount < 1) {
        ++result.skippedRows;
        result.errors.push_back(
            fmt::format("{}행: '{}' 님의 금액이 올바르지 않아 건너뛰었습니다.", rowNumber, name));
        continue;
      }
      const std::string phone(cell(roles.phone));
      insert->Reset();
      Status inserted = insert->BindAll(
          eventId, name, phone, text::PhoneClean(phone),
          orDefault(cell(roles.relationship), "지인"), amount,
          orDefault(cell(roles.method), "현금"), orDefault(cell(roles.attendance), "직접 참석"),
          static_cast<int64_t>(roles.thanked >= 0 && IsThanked(cell(roles.thanked)) ? 1 : 0),
          std::string(cell(roles.memberSide)), std::string(cell(roles.notes)), now, now);
      if (inserted) inserted = insert->Run();
      if (!inserted) {
        // Some failures (a full disk, an I/O error) make the engine roll the whole
        // transaction back; carrying on would commit the later rows one by one.
        if (sqlite3_get_autocommit(c.raw())) {
          open = false;
          return Wrap("데이터베이스 저장 완료 실패: ", inserted.error());
        }
        ++result.skippedRows;
        result.errors.push_back(
            fmt::format("{}행: DB 저장 오류 ({})", rowNumber, inserted.error().message));
        continue;
      }
      ++result.successRows;
    }
    insert->Reset();

    if (auto committed = c.ExecScript("COMMIT"); !committed) {
      rollback();
      return Wrap("데이터베이스 저장 완료 실패: ", committed.error());
    }
    open = false;
    return Ok();
  });
  if (!stored) return std::unexpected(stored.error());

  bus_->Publish("received", "received.created", {{"imported", result.successRows}});
  bus_->Publish("myevent", "myevent.updated", {{"id", eventId}});
  return std::optional<ImportResult>{std::move(result)};
}

}  // namespace tandi::excelio
