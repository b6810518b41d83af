/*
 * Connects the matching module to the application: Init hands the context's database and bus to
 * the service, and Bind exposes its three read methods under "matching.Service.*" names.
 */
#include "modules/matching/module.h"

namespace tandi::matching {

Status MatchingModule::Init(const Context& ctx) {
  service_.Wire(ctx.db, ctx.bus);
  return Ok();
}

void MatchingModule::Bind(BindingTable& table) {
  table.Add("matching.Service.ListSummaries", &service_, &Service::ListSummaries);
  table.Add("matching.Service.GetPersonDetail", &service_, &Service::GetPersonDetail);
  table.Add("matching.Service.GetHintForName", &service_, &Service::GetHintForName);
}

}  // namespace tandi::matching
