// The spreadsheet exchange: the received list of one own event and the sent list written as
// XLSX workbooks, a fill-in template, and the import of received gifts from a workbook.
//
// Every operation first asks the user for a file through the window shell's file dialog, so
// the service needs the shell (SetShell, from the module's start-up hook); before that every
// operation fails with "윈도우 화면 컨텍스트가 준비되지 않았습니다." and opens no dialog. A
// cancelled dialog is no error: the exports and the template answer "", the import nothing.
//
// The exports stream their rows from the database into the workbook, so memory does not grow
// with the number of rows; the database is held for the writing of the rows (not for the
// dialog, nor for compressing the file). Files are saved atomically (see xlsx::Writer).
// Safe for concurrent calls: each call builds its own workbook.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/db/db.h"
#include "core/eventbus/bus.h"
#include "core/shell/shell.h"
#include "core/time/time.h"

namespace tandi::excelio {

// What an import did. `errors` holds one message per reported row, in row order.
struct ImportResult {
  int totalRows = 0;    // rows after the header, empty rows in between included
  int successRows = 0;  // rows inserted
  int skippedRows = 0;  // rows not inserted
  std::vector<std::string> errors;
};

// {"totalRows", "successRows", "skippedRows", "errors"}; errors is null when there is none.
void to_json(nlohmann::json& j, const ImportResult& r);

class Service {
 public:
  void Wire(std::shared_ptr<Db> db, std::shared_ptr<Bus> bus, Clock clock = SystemClock());
  // The window shell; it must outlive every later call.
  void SetShell(Shell* shell) { shell_.store(shell); }

  // Writes the received list of own event `eventId`; the path written, "" when cancelled.
  // Publishes "excelio.exported" {"path", "type": "myevent"}.
  Result<std::string> ExportMyEvent(int64_t eventId);

  // Writes the sent list, of one event type when eventTypeId > 0, else of all.
  // Publishes "excelio.exported" {"path", "type": "sent"}.
  Result<std::string> ExportSent(int64_t eventTypeId);

  // Writes the fill-in template for the import; "" when cancelled. Publishes nothing.
  Result<std::string> DownloadTemplate();

  // Reads a workbook chosen by the user into received gifts of `eventId`, in one transaction;
  // nothing when cancelled. Publishes "received.created" {"imported"} (source "received") and
  // "myevent.updated" {"id"} (source "myevent") after the commit.
  Result<std::optional<ImportResult>> ImportReceived(int64_t eventId);

 private:
  Result<Shell*> RequireShell() const;
  // The save dialog with the workbook filter; "" when cancelled, else the path with ".xlsx".
  std::string AskSavePath(Shell& shell, const std::string& title, const std::string& name);

  std::shared_ptr<Db> db_;
  std::shared_ptr<Bus> bus_;
  Clock clock_ = SystemClock();
  std::atomic<Shell*> shell_{nullptr};
};

}  // namespace tandi::excelio
