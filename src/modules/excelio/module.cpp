#include "modules/excelio/module.h"

namespace tandi::excelio {

Status ExcelioModule::Init(const Context& ctx) {
  service_.Wire(ctx.db, ctx.bus);
  return Ok();
}

void ExcelioModule::Bind(BindingTable& table) { (void)table; }

}  // namespace tandi::excelio
