// Sample answers for running the page without a backend (the browser preview, or a failed
// start in which only the system service is bound). The names are made up for the sample.
import type {
  CategoryStat,
  CustomField,
  EventType,
  FieldValues,
  HistoryItem,
  Info,
  MyEvent,
  PersonDetail,
  PersonStatus,
  PersonSummary,
  ReceivedItem,
  RecentItem,
  SentItem,
  SummaryData,
  SyncConfig,
  TrashItem,
  UpcomingItem,
} from "./types";

function pad2(n: number): string {
  return String(n).padStart(2, "0");
}

function localDate(d: Date): string {
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

/** Local time as RFC 3339 with seconds and zone offset, like the backend's stamps. */
export function localTimestamp(d: Date = new Date()): string {
  const offset = -d.getTimezoneOffset();
  const sign = offset >= 0 ? "+" : "-";
  const abs = Math.abs(offset);
  return (
    `${localDate(d)}T${pad2(d.getHours())}:${pad2(d.getMinutes())}:${pad2(d.getSeconds())}` +
    `${sign}${pad2(Math.floor(abs / 60))}:${pad2(abs % 60)}`
  );
}

function daysFromToday(days: number): string {
  const d = new Date();
  d.setDate(d.getDate() + days);
  return localDate(d);
}

const CREATED = "2025-09-01T10:00:00+09:00";

const eventTypes: EventType[] = [
  ["결혼", "💍", "#E86343"],
  ["돌잔치", "👶", "#F59E0B"],
  ["장례식", "🕯️", "#4B5563"],
  ["회갑/칠순", "🎂", "#EC4899"],
  ["집들이", "🏠", "#10B981"],
  ["개업", "🎊", "#8B5CF6"],
].map(([name, icon, color], i) => ({
  id: i + 1,
  name,
  icon,
  color,
  sortOrder: i + 1,
  isHidden: false,
  createdAt: CREATED,
  updatedAt: CREATED,
}));

const myEvents: MyEvent[] = [
  {
    id: 1,
    eventTypeId: 1,
    eventTypeName: "결혼",
    eventTypeIcon: "💍",
    title: "우리 결혼식",
    eventDate: "2025-10-18",
    location: "미리보기 웨딩홀 3층",
    targetName: "본인",
    memberSide: "신랑측/본인",
    notes: "",
    createdAt: CREATED,
    updatedAt: CREATED,
  },
];

function receivedGift(
  id: number,
  name: string,
  phone: string,
  relationship: string,
  amount: number,
  attendance: string,
  isThanked: boolean,
  notes: string,
): ReceivedItem {
  const at = `2025-10-18T1${id}:00:00+09:00`;
  return {
    id,
    myEventId: 1,
    name,
    phone,
    phoneClean: phone.replace(/[^0-9]/g, ""),
    relationship,
    amount,
    paymentMethod: "현금",
    attendance,
    isThanked,
    memberSide: "신랑측/본인",
    notes,
    createdAt: at,
    updatedAt: at,
  };
}

const received: ReceivedItem[] = [
  receivedGift(1, "이보기", "010-1111-2222", "직장/동료", 100000, "직접 참석", true, "축가 부탁"),
  receivedGift(2, "박예시", "010-3333-4444", "친구", 50000, "불참 (계좌 송금)", false, ""),
  receivedGift(3, "최샘플", "", "친척/가족", 50000, "직접 참석", false, "식권 2장"),
];

function sentGift(
  id: number,
  name: string,
  phone: string,
  relationship: string,
  eventTypeId: number,
  eventDate: string,
  amount: number,
  attended: boolean,
  notes: string,
): SentItem {
  const type = eventTypes.find((t) => t.id === eventTypeId);
  return {
    id,
    name,
    phone,
    phoneClean: phone.replace(/[^0-9]/g, ""),
    relationship,
    eventTypeId,
    eventTypeName: type?.name,
    eventTypeIcon: type?.icon,
    eventDate,
    amount,
    paymentMethod: "계좌이체",
    attended,
    memberSide: "본인",
    notes,
    createdAt: CREATED,
    updatedAt: CREATED,
  };
}

// Record ids of the two ledgers share one custom-value space, so the samples keep them apart.
const sent: SentItem[] = [
  sentGift(11, "최샘플", "", "친척/가족", 1, daysFromToday(10), 100000, true, "사촌 결혼"),
  sentGift(12, "박예시", "010-3333-4444", "친구", 2, "2025-06-14", 50000, false, "첫째 돌잔치"),
];

const customFields: CustomField[] = [
  { id: 1, targetMenu: "myevent", fieldName: "식권 수", fieldType: "number", sortOrder: 1, createdAt: CREATED },
  { id: 2, targetMenu: "sent", fieldName: "답례품 받음", fieldType: "checkbox", sortOrder: 1, createdAt: CREATED },
];

const customValues: Record<string, FieldValues> = {
  "1": { "1": "2" },
  "3": { "1": "2" },
  "11": { "2": "true" },
};

const trash: TrashItem[] = [
  {
    id: 4,
    itemType: "received",
    typeLabel: "받은 돈 (나의 경조사)",
    title: "한예제",
    subtitle: "[우리 결혼식] 이웃/지인",
    eventDate: "2025-10-18",
    amount: 30000,
    deletedAt: "2025-11-02T09:30:00+09:00",
  },
];

const MODULE_NAMES = [
  "system", "settings", "eventtype", "myevent", "sent", "matching",
  "customfield", "dashboard", "backup", "excelio", "calendar", "trash",
];

const calendarConfig: SyncConfig = {
  mode: "none",
  icalUrl: "",
  apiKey: "",
  calendarId: "primary",
  lastSyncAt: "",
  lastSyncMsg: "",
  syncCount: 0,
};

/** The sample data behind the preview answers. Only the calendar configuration changes. */
export const previewData = {
  settings: { theme: "light", usage_mode: "shared", font_scale: "1" } as Record<string, string>,
  eventTypes,
  customFields,
  customValues,
  myEvents,
  received,
  sent,
  trash,
  calendarConfig,
  syncMessage: "성공: 구글 캘린더에서 경조사 관련 일정 2건을 가져왔습니다.",
};

const STATUS_TEXT: Record<PersonStatus, [string, string]> = {
  need_pay: ["갚을 차례 (받음 > 보냄)", "갚을 차례"],
  receive_back: ["받을 차례 (보냄 > 받음)", "받을 차례"],
  balanced: ["균형 완료", "균형 완료"],
};

function withStatus(p: Omit<PersonSummary, "balance" | "status" | "statusText">, short: boolean): PersonSummary {
  const balance = p.receivedTotal - p.sentTotal;
  const status: PersonStatus = balance > 0 ? "need_pay" : balance < 0 ? "receive_back" : "balanced";
  return { ...p, balance, status, statusText: STATUS_TEXT[status][short ? 1 : 0] };
}

/** One summary per (name, phoneClean), the received side's details winning. */
function personSummaries(): PersonSummary[] {
  const people = new Map<string, Omit<PersonSummary, "balance" | "status" | "statusText">>();
  const person = (g: { name: string; phone: string; phoneClean: string; relationship: string }) => {
    const key = `${g.name}\u0000${g.phoneClean}`;
    let p = people.get(key);
    if (!p) {
      p = { name: g.name, phone: g.phone, phoneClean: g.phoneClean, relationship: g.relationship,
        receivedCount: 0, receivedTotal: 0, sentCount: 0, sentTotal: 0 };
      people.set(key, p);
    }
    return p;
  };
  for (const g of received) {
    const p = person(g);
    p.receivedCount++;
    p.receivedTotal += g.amount;
  }
  for (const g of sent) {
    const p = person(g);
    p.sentCount++;
    p.sentTotal += g.amount;
  }
  return [...people.values()].map((p) => withStatus(p, false));
}

function listSummaries(filter: unknown, search: unknown): PersonSummary[] | null {
  const text = typeof search === "string" ? search : "";
  const kept = personSummaries().filter(
    (p) =>
      (filter === "need_pay" || filter === "receive_back" || filter === "balanced"
        ? p.status === filter
        : true) && (text === "" || p.name.includes(text)),
  );
  return kept.length ? kept : null;
}

function personDetail(name: unknown, phoneClean: unknown): PersonDetail {
  const wanted = (g: { name: string; phoneClean: string }) =>
    g.name === name && (!phoneClean || g.phoneClean === phoneClean);
  const history: HistoryItem[] = [
    ...received.filter(wanted).map((g) => ({
      type: "received" as const,
      id: g.id,
      eventTitle: myEvents.find((e) => e.id === g.myEventId)?.title ?? "",
      eventDate: myEvents.find((e) => e.id === g.myEventId)?.eventDate ?? "",
      amount: g.amount,
      paymentMethod: g.paymentMethod,
      notes: g.notes,
    })),
    ...sent.filter(wanted).map((g) => ({
      type: "sent" as const,
      id: g.id,
      eventTitle: g.eventTypeName ?? "",
      eventDate: g.eventDate,
      amount: g.amount,
      paymentMethod: g.paymentMethod,
      notes: g.notes,
    })),
  ];
  const sum = (type: HistoryItem["type"]) => history.filter((h) => h.type === type);
  const summary = withStatus(
    {
      name: String(name ?? ""),
      phone: "",
      phoneClean: String(phoneClean ?? ""),
      relationship: "",
      receivedCount: sum("received").length,
      receivedTotal: sum("received").reduce((t, h) => t + h.amount, 0),
      sentCount: sum("sent").length,
      sentTotal: sum("sent").reduce((t, h) => t + h.amount, 0),
    },
    true,
  );
  return { summary, history };
}

function listEvents(eventTypeId: unknown): MyEvent[] | null {
  const id = Number(eventTypeId) || 0;
  const list = myEvents
    .filter((e) => id <= 0 || e.eventTypeId === id)
    .map((e) => {
      const gifts = received.filter((g) => g.myEventId === e.id);
      return { ...e, totalCount: gifts.length, totalAmount: gifts.reduce((t, g) => t + g.amount, 0) };
    });
  return list.length ? list : null;
}

function listReceived(myEventId: unknown): ReceivedItem[] | null {
  const list = received.filter((g) => g.myEventId === Number(myEventId));
  return list.length ? list : null;
}

function listSent(eventTypeId: unknown, search: unknown): SentItem[] | null {
  const id = Number(eventTypeId) || 0;
  const text = typeof search === "string" ? search.toLowerCase() : "";
  const list = sent.filter(
    (g) =>
      (id <= 0 || g.eventTypeId === id) &&
      (text === "" || g.name.toLowerCase().includes(text) || g.notes.toLowerCase().includes(text)),
  );
  return list.length ? list : null;
}

function valuesForRecords(ids: unknown): Record<string, FieldValues> {
  const out: Record<string, FieldValues> = {};
  for (const id of Array.isArray(ids) ? ids : []) {
    const values = customValues[String(id)];
    if (values) out[String(id)] = values;
  }
  return out;
}

function dashboardSummary(): SummaryData {
  const today = localDate(new Date());
  const sumOf = (list: { amount: number }[]) => list.reduce((t, g) => t + g.amount, 0);
  const categories: CategoryStat[] = eventTypes.map((t) => {
    const of = sent.filter((g) => g.eventTypeId === t.id);
    return { name: t.name, icon: t.icon, amount: sumOf(of), count: of.length };
  });
  const recentEvents: RecentItem[] = [
    ...received.map((g) => ({
      type: "received" as const,
      name: g.name,
      eventTitle: myEvents[0].title,
      eventTypeIcon: myEvents[0].eventTypeIcon ?? "🎎",
      eventDate: myEvents[0].eventDate,
      amount: g.amount,
      attendance: g.attendance,
      createdAt: g.createdAt,
    })),
    ...sent.map((g) => ({
      type: "sent" as const,
      name: g.name,
      eventTitle: g.eventTypeName ?? "기타",
      eventTypeIcon: g.eventTypeIcon ?? "💌",
      eventDate: g.eventDate,
      amount: g.amount,
      attendance: g.attended ? "직접 참석" : "불참 송금",
      createdAt: g.createdAt,
    })),
  ]
    .sort((a, b) => b.createdAt.localeCompare(a.createdAt))
    .slice(0, 8);
  const daysLeft = (date: string) => {
    const [y, m, d] = date.split("-").map(Number);
    const [ty, tm, td] = today.split("-").map(Number);
    return Math.round((Date.UTC(y, m - 1, d) - Date.UTC(ty, tm - 1, td)) / 86400000);
  };
  const upcomingEvents: UpcomingItem[] = [
    ...sent
      .filter((g) => g.eventDate >= today)
      .map((g) => ({
        id: g.id,
        name: g.name,
        eventTitle: g.eventTypeName ?? "기타",
        eventTypeIcon: g.eventTypeIcon ?? "💌",
        eventDate: g.eventDate,
        daysLeft: daysLeft(g.eventDate),
        amount: g.amount,
        source: "local",
      })),
    {
      id: 0,
      name: "동창 결혼식",
      eventTitle: "미리보기 컨벤션",
      eventTypeIcon: "📅",
      eventDate: daysFromToday(21),
      daysLeft: 21,
      amount: 0,
      source: "google",
    },
  ]
    .sort((a, b) => a.daysLeft - b.daysLeft)
    .slice(0, 6);
  const totalReceived = sumOf(received);
  const totalSent = sumOf(sent);
  return {
    totalReceivedAmount: totalReceived,
    totalReceivedCount: received.length,
    totalSentAmount: totalSent,
    totalSentCount: sent.length,
    netBalance: totalReceived - totalSent,
    needPayCount: 0,
    needPayTotal: 0,
    upcomingCount: upcomingEvents.length,
    monthly: [],
    categories,
    recentEvents,
    upcomingEvents,
  };
}

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

function saveCalendarConfig(args: unknown[]): void {
  calendarConfig.mode = text(args[0]) || "none";
  calendarConfig.icalUrl = text(args[1]).trim();
  calendarConfig.apiKey = text(args[2]).trim();
  calendarConfig.calendarId = (text(args[3]) || "primary").trim();
}

function syncCalendar(): SyncConfig {
  const now = new Date();
  calendarConfig.lastSyncAt =
    `${localDate(now)} ${pad2(now.getHours())}:${pad2(now.getMinutes())}:${pad2(now.getSeconds())}`;
  calendarConfig.lastSyncMsg = previewData.syncMessage;
  calendarConfig.syncCount = 2;
  return { ...calendarConfig };
}

function openUrl(url: unknown): boolean {
  // As the backend does, only web addresses are opened.
  const address = text(url);
  if (!/^https?:\/\//i.test(address)) {
    throw new Error("http 또는 https 주소만 열 수 있습니다.");
  }
  window.open(address, "_blank", "noopener,noreferrer");
  return true;
}

function systemInfo(): Info {
  return {
    appName: "탄디경조사 (미리보기)",
    version: "0.1.0",
    paths: null,
    dbReady: true,
    dbSize: 0,
    modules: [...MODULE_NAMES],
    migrations: [],
    startedAt: localTimestamp(),
    initError: "",
  };
}

type Answer = (args: unknown[]) => unknown;

const answers: Record<string, Answer> = {
  "system.Service.GetInfo": () => systemInfo(),
  "settings.Service.GetAll": () => ({ ...previewData.settings }),
  "settings.Service.Get": ([key]) => previewData.settings[String(key)] ?? "",
  "eventtype.Service.List": () => eventTypes,
  "myevent.Service.ListEvents": ([typeId]) => listEvents(typeId),
  "myevent.Service.ListReceived": ([eventId]) => listReceived(eventId),
  "sent.Service.List": ([typeId, search]) => listSent(typeId, search),
  "matching.Service.ListSummaries": ([filter, search]) => listSummaries(filter, search),
  "matching.Service.GetPersonDetail": ([name, phoneClean]) => personDetail(name, phoneClean),
  "customfield.Service.ListFields": ([menu]) => {
    const list = customFields.filter((f) => f.targetMenu === menu);
    return list.length ? list : null;
  },
  "customfield.Service.GetValuesForRecord": ([id]) => customValues[String(id)] ?? {},
  "customfield.Service.GetValuesForRecords": ([ids]) => valuesForRecords(ids),
  "dashboard.Service.GetSummary": () => dashboardSummary(),
  "calendar.Service.GetConfig": () => ({ ...calendarConfig }),
  "calendar.Service.SaveConfig": (args) => {
    saveCalendarConfig(args);
    return null;
  },
  "calendar.Service.TestAndSync": (args) => {
    saveCalendarConfig(args);
    return syncCalendar();
  },
  "calendar.Service.SyncNow": () => syncCalendar(),
  "calendar.Service.OpenURL": ([url]) => openUrl(url),
  "trash.Service.List": () => trash,
  "trash.Service.GetCount": () => trash.length,
  "trash.Service.Restore": () => true,
  "trash.Service.RestoreAll": () => true,
  "trash.Service.Purge": () => true,
  "trash.Service.PurgeAll": () => true,
};

/**
 * The preview's answer to one binding; null for every binding without a sample. The answer
 * is a copy, so a page that changes what it got cannot change the samples.
 */
export function previewAnswer(bindingName: string, args: unknown[]): Promise<unknown> {
  const answer = Object.hasOwn(answers, bindingName) ? answers[bindingName] : undefined;
  try {
    const value = answer ? answer(args) : null;
    return Promise.resolve(value === undefined ? null : structuredClone(value));
  } catch (err) {
    return Promise.reject(err);
  }
}
