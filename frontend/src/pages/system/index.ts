import { registerModule } from "../../core/modules";
import { SystemPage } from "./SystemPage";

registerModule({
  id: "system",
  title: "시스템 정보",
  icon: "🛠️",
  order: 900,
  section: "system",
  Page: SystemPage,
});
