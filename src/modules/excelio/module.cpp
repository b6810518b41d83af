/*
 * Connects the spreadsheet service to the host. Init gives it the database and the bus, Bind
 * exposes four service methods under string keys, and OnStartup passes the shell the dialogs need,
 * so dialogs work only after start-up.
 */
#include "modules/excelio/module.h"

namespace tandi::excelio {

Status ExcelioModule::Init(const Context& ctx) {
  service_.Wire(ctx.db, ctx.bus);
  return Ok();
}

void ExcelioModule::Bind(BindingTable& table) {
  table.Add("excelio.Service.ExportMyEvent", &service_, &Service::ExportMyEvent);
  table.Add("excelio.Service.ExportSent", &service_, &Service::ExportSent);
  table.Add("excelio.Service.DownloadTemplate", &service_, &Service::DownloadTemplate);
  table.Add("excelio.Service.ImportReceived", &service_, &Service::ImportReceived);
}

void ExcelioModule::OnStartup(Shell* shell) { service_.SetShell(shell); }

}  // namespace tandi::excelio
