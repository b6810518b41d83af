// Records exchanged with the backend, with the JSON keys the services send.
// Keys marked optional are left out by the backend when they are empty or zero.

export interface Paths {
  appDir: string;
  dataDir: string;
  dbFile: string;
  backupDir: string;
  logDir: string;
  assetsDir: string;
}

export interface AppliedMigration {
  module: string;
  version: number;
  name: string;
  appliedAt: string;
}

export interface Info {
  appName: string;
  version: string;
  paths: Paths | null;
  dbReady: boolean;
  dbSize: number;
  modules: string[] | null;
  migrations: AppliedMigration[] | null;
  startedAt: string;
  initError: string;
}

export interface EventType {
  id: number;
  name: string;
  icon: string;
  color: string;
  sortOrder: number;
  isHidden: boolean;
  createdAt: string;
  updatedAt: string;
}

export interface MyEvent {
  id: number;
  eventTypeId: number;
  eventTypeName?: string;
  eventTypeIcon?: string;
  title: string;
  eventDate: string;
  location: string;
  targetName: string;
  memberSide: string;
  notes: string;
  totalCount?: number;
  totalAmount?: number;
  createdAt: string;
  updatedAt: string;
}

export interface ReceivedItem {
  id: number;
  myEventId: number;
  myEventTitle?: string;
  name: string;
  phone: string;
  phoneClean: string;
  relationship: string;
  amount: number;
  paymentMethod: string;
  attendance: string;
  isThanked: boolean;
  memberSide: string;
  notes: string;
  createdAt: string;
  updatedAt: string;
}

export interface SentItem {
  id: number;
  name: string;
  phone: string;
  phoneClean: string;
  relationship: string;
  eventTypeId: number;
  eventTypeName?: string;
  eventTypeIcon?: string;
  eventDate: string;
  amount: number;
  paymentMethod: string;
  attended: boolean;
  memberSide: string;
  notes: string;
  createdAt: string;
  updatedAt: string;
}

export interface CustomField {
  id: number;
  targetMenu: string;
  fieldName: string;
  fieldType: string;
  sortOrder: number;
  createdAt: string;
}

/** Field id (as decimal text) → value text. */
export type FieldValues = Record<string, string>;

export type PersonStatus = "need_pay" | "receive_back" | "balanced";

export interface PersonSummary {
  name: string;
  phone: string;
  phoneClean: string;
  relationship: string;
  receivedCount: number;
  receivedTotal: number;
  sentCount: number;
  sentTotal: number;
  balance: number;
  status: PersonStatus;
  statusText: string;
}

export interface HistoryItem {
  type: "received" | "sent";
  id: number;
  eventTitle: string;
  eventDate: string;
  amount: number;
  paymentMethod: string;
  notes: string;
}

export interface PersonDetail {
  summary: PersonSummary;
  history: HistoryItem[];
}

export interface CategoryStat {
  name: string;
  icon: string;
  amount: number;
  count: number;
}

export interface RecentItem {
  type: "received" | "sent";
  name: string;
  eventTitle: string;
  eventTypeIcon: string;
  eventDate: string;
  amount: number;
  attendance: string;
  createdAt: string;
}

export interface UpcomingItem {
  id: number;
  name: string;
  eventTitle: string;
  eventTypeIcon: string;
  eventDate: string;
  daysLeft: number;
  amount: number;
  source: string;
}

export interface MonthlyStat {
  month: string;
  receivedAmount: number;
  sentAmount: number;
}

export interface SummaryData {
  totalReceivedAmount: number;
  totalReceivedCount: number;
  totalSentAmount: number;
  totalSentCount: number;
  netBalance: number;
  needPayCount: number;
  needPayTotal: number;
  upcomingCount: number;
  monthly: MonthlyStat[];
  categories: CategoryStat[];
  recentEvents: RecentItem[];
  upcomingEvents: UpcomingItem[];
}

export interface ImportResult {
  totalRows: number;
  successRows: number;
  skippedRows: number;
  errors: string[] | null;
}

export interface SyncConfig {
  mode: string;
  icalUrl: string;
  apiKey: string;
  calendarId: string;
  lastSyncAt: string;
  lastSyncMsg: string;
  syncCount: number;
}

export type TrashItemType = "received" | "sent" | "my_event";

export interface TrashItem {
  id: number;
  itemType: TrashItemType;
  typeLabel: string;
  title: string;
  subtitle: string;
  eventDate: string;
  amount: number;
  deletedAt: string;
}

export interface BackupFile {
  fileName: string;
  filePath: string;
  fileSize: number;
  createdAt: string;
}

export interface ChangedPayload {
  key: string;
  value: string;
}
