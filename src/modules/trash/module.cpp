#include "modules/trash/module.h"

namespace tandi::trash {

Status TrashModule::Init(const Context& ctx) {
  service_.Wire(ctx.db, ctx.bus);
  return Ok();
}

void TrashModule::Bind(BindingTable& table) { (void)table; }

}  // namespace tandi::trash
