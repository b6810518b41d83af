/*
 * Registers the ledger of gifts given with the module system. It supplies one schema migration for
 * the `sent` table and its three indexes. Init points the module's single Service at the context's
 * database and bus. Bind then exposes that same service's four methods under "sent.Service.*"
 * names. Init has to run before any bound call, because the service's db_ and bus_ stay empty
 * until Wire sets them.
 */
#include "modules/sent/module.h"

namespace tandi::sent {

std::vector<Migration> SentModule::Migrations() const {
  // Live rows keep deleted_at NULL and List filters on that. The column defaults for relationship
  // and payment_method match the defaults Create fills in. attended is stored as 1 or 0.
  return {{"", 1, "타인 경조사(지출) 테이블 생성",
           "CREATE TABLE IF NOT EXISTS sent ("
           " id INTEGER PRIMARY KEY AUTOINCREMENT,"
           " name TEXT NOT NULL,"
           " phone TEXT NOT NULL DEFAULT '',"
           " phone_clean TEXT NOT NULL DEFAULT '',"
           " relationship TEXT NOT NULL DEFAULT '지인',"
           " event_type_id INTEGER NOT NULL REFERENCES event_type(id),"
           " event_date TEXT NOT NULL,"
           " amount INTEGER NOT NULL DEFAULT 0,"
           " payment_method TEXT NOT NULL DEFAULT '계좌이체',"
           " attended INTEGER NOT NULL DEFAULT 1,"
           " member_side TEXT NOT NULL DEFAULT '',"
           " notes TEXT NOT NULL DEFAULT '',"
           " created_at TEXT NOT NULL,"
           " updated_at TEXT NOT NULL,"
           " deleted_at TEXT);"
           "CREATE INDEX IF NOT EXISTS idx_sent_name ON sent(name);"
           "CREATE INDEX IF NOT EXISTS idx_sent_phone ON sent(phone_clean);"
           "CREATE INDEX IF NOT EXISTS idx_sent_date ON sent(event_date);"}};
}

Status SentModule::Init(const Context& ctx) {
  service_.Wire(ctx.db, ctx.bus);
  return Ok();
}

void SentModule::Bind(BindingTable& table) {
  // These names are the keys callers use with BindingTable::Call; each one dispatches to the
  // member of service_.
  table.Add("sent.Service.List", &service_, &Service::List);
  table.Add("sent.Service.Create", &service_, &Service::Create);
  table.Add("sent.Service.Update", &service_, &Service::Update);
  table.Add("sent.Service.Delete", &service_, &Service::Delete);
}

}  // namespace tandi::sent
