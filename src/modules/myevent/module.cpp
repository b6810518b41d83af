/*
 * Describes the myevent module to its host: its schema steps, its start-up wiring and the names
 * under which its service methods can be called. Migrations returns two numbered steps. The first
 * creates the my_event and received tables, both soft-deleted through a nullable deleted_at, plus
 * three indexes on received. The second adds the attendance column. Init hands the context's
 * database and bus to the owned Service, and Bind maps each public Service method to
 * "myevent.Service.<Method>". Init must run before any bound call, since only Init supplies the
 * database and bus those methods use.
 */
#include "modules/myevent/module.h"

namespace tandi::myevent {

std::vector<Migration> MyeventModule::Migrations() const {
  // A step's SQL may hold several statements; IF NOT EXISTS lets step 1 pass over tables and
  // indexes that already exist.
  return {
      {"", 1, "나의 경조사 및 받은 내역 테이블 생성",
       "CREATE TABLE IF NOT EXISTS my_event ("
       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
       " event_type_id INTEGER NOT NULL REFERENCES event_type(id),"
       " title TEXT NOT NULL,"
       " event_date TEXT NOT NULL,"
       " location TEXT NOT NULL DEFAULT '',"
       " target_name TEXT NOT NULL DEFAULT '',"
       " member_side TEXT NOT NULL DEFAULT '',"
       " notes TEXT NOT NULL DEFAULT '',"
       " created_at TEXT NOT NULL,"
       " updated_at TEXT NOT NULL,"
       " deleted_at TEXT);"
       "CREATE TABLE IF NOT EXISTS received ("
       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
       " my_event_id INTEGER NOT NULL REFERENCES my_event(id),"
       " name TEXT NOT NULL,"
       " phone TEXT NOT NULL DEFAULT '',"
       " phone_clean TEXT NOT NULL DEFAULT '',"
       " relationship TEXT NOT NULL DEFAULT '지인',"
       " amount INTEGER NOT NULL DEFAULT 0,"
       " payment_method TEXT NOT NULL DEFAULT '현금',"
       " is_thanked INTEGER NOT NULL DEFAULT 0,"
       " member_side TEXT NOT NULL DEFAULT '',"
       " notes TEXT NOT NULL DEFAULT '',"
       " created_at TEXT NOT NULL,"
       " updated_at TEXT NOT NULL,"
       " deleted_at TEXT);"
       "CREATE INDEX IF NOT EXISTS idx_received_myevent ON received(my_event_id);"
       "CREATE INDEX IF NOT EXISTS idx_received_name ON received(name);"
       "CREATE INDEX IF NOT EXISTS idx_received_phone ON received(phone_clean);"},
      // Rows that existed before this step read "직접 참석".
      {"", 2, "참석 여부(직접참석/불참지인전달/불참송금 등) 컬럼 추가",
       "ALTER TABLE received ADD COLUMN attendance TEXT NOT NULL DEFAULT '직접 참석';"},
  };
}

Status MyeventModule::Init(const Context& ctx) {
  // Wire's third argument is left to its default, so the module always runs on SystemClock; tests
  // rewire their own Service with a fixed clock instead.
  service_.Wire(ctx.db, ctx.bus);
  return Ok();
}

void MyeventModule::Bind(BindingTable& table) {
  // Arguments arrive as a positional JSON array, and a method returning Status answers with JSON
  // null, as the binding test shows.
  table.Add("myevent.Service.ListEvents", &service_, &Service::ListEvents);
  table.Add("myevent.Service.CreateEvent", &service_, &Service::CreateEvent);
  table.Add("myevent.Service.UpdateEvent", &service_, &Service::UpdateEvent);
  table.Add("myevent.Service.DeleteEvent", &service_, &Service::DeleteEvent);
  table.Add("myevent.Service.ListReceived", &service_, &Service::ListReceived);
  table.Add("myevent.Service.CreateReceived", &service_, &Service::CreateReceived);
  table.Add("myevent.Service.UpdateReceived", &service_, &Service::UpdateReceived);
  table.Add("myevent.Service.DeleteReceived", &service_, &Service::DeleteReceived);
  table.Add("myevent.Service.ToggleThanked", &service_, &Service::ToggleThanked);
}

}  // namespace tandi::myevent
