#include "modules/matching/module.h"

namespace tandi::matching {

Status MatchingModule::Init(const Context& ctx) {
  service_.Wire(ctx.db, ctx.bus);
  return Ok();
}

void MatchingModule::Bind(BindingTable& table) { (void)table; }

}  // namespace tandi::matching
