// The page's only way to the backend: callBackend() reaches a bound method by its binding
// name "<module>.Service.<Method>"; `api` names every bound method the pages use, with the
// defaults filled in. Without a bound function the preview sample data answers instead.
import { previewAnswer } from "./preview";
import type {
  BackupFile,
  CustomField,
  EventType,
  FieldValues,
  ImportResult,
  Info,
  MyEvent,
  PersonDetail,
  PersonSummary,
  ReceivedItem,
  SentItem,
  SummaryData,
  SyncConfig,
  TrashItem,
  TrashItemType,
} from "./types";

type Id = number;

function boundMethod(bindingName: string): TandiBoundMethod | undefined {
  const [module, type, method, ...rest] = bindingName.split(".");
  if (rest.length > 0 || !module || !type || !method) return undefined;
  const fn = window.tandiBindings?.[module]?.[type]?.[method];
  return typeof fn === "function" ? fn : undefined;
}

/**
 * Calls the bound method; its value or its rejection reaches the caller unchanged. Without
 * one, logs the call and answers from the preview data.
 */
export function callBackend<T = unknown>(bindingName: string, ...args: unknown[]): Promise<T> {
  const fn = boundMethod(bindingName);
  if (fn) {
    try {
      return Promise.resolve(fn(...args)) as Promise<T>;
    } catch (err) {
      // A shell that throws instead of rejecting must not escape past the caller's catch.
      return Promise.reject(err);
    }
  }
  console.log("[브라우저 미리보기 Mock] " + bindingName, args);
  return previewAnswer(bindingName, args) as Promise<T>;
}

/** The text to show for a rejected call: the error's message, or the rejection value as text. */
export function errorMessage(err: unknown): string {
  if (err instanceof Error) return err.message;
  if (typeof err === "string") return err;
  if (err && typeof err === "object" && typeof (err as { message?: unknown }).message === "string") {
    return (err as { message: string }).message;
  }
  return String(err);
}

const call = callBackend;

export const api = {
  system: {
    getInfo: () => call<Info>("system.Service.GetInfo"),
    ping: (message: string) => call<void>("system.Service.Ping", message),
    navigate: (pageId: string) => call<void>("system.Service.Navigate", pageId),
  },
  settings: {
    getAll: () => call<Record<string, string>>("settings.Service.GetAll"),
    get: (key: string) => call<string>("settings.Service.Get", key),
    set: (key: string, value: unknown) => call<void>("settings.Service.Set", key, String(value)),
  },
  eventtype: {
    list: (includeHidden = false) => call<EventType[] | null>("eventtype.Service.List", includeHidden),
    create: (name: string, icon: string, color: string) =>
      call<EventType>("eventtype.Service.Create", name, icon, color),
    update: (id: Id, name: string, icon: string, color: string, isHidden: boolean) =>
      call<void>("eventtype.Service.Update", id, name, icon, color, isHidden),
    reorder: (ids: Id[]) => call<void>("eventtype.Service.Reorder", ids),
    delete: (id: Id) => call<void>("eventtype.Service.Delete", id),
  },
  myevent: {
    listEvents: (eventTypeId: Id = 0) => call<MyEvent[] | null>("myevent.Service.ListEvents", eventTypeId),
    createEvent: (
      eventTypeId: Id,
      title: string,
      eventDate: string,
      location: string,
      targetName: string,
      memberSide: string,
      notes: string,
    ) =>
      call<MyEvent>(
        "myevent.Service.CreateEvent",
        eventTypeId, title, eventDate, location, targetName, memberSide, notes,
      ),
    updateEvent: (
      id: Id,
      eventTypeId: Id,
      title: string,
      eventDate: string,
      location: string,
      targetName: string,
      memberSide: string,
      notes: string,
    ) =>
      call<void>(
        "myevent.Service.UpdateEvent",
        id, eventTypeId, title, eventDate, location, targetName, memberSide, notes,
      ),
    deleteEvent: (id: Id) => call<void>("myevent.Service.DeleteEvent", id),
    listReceived: (myEventId: Id, search = "") =>
      call<ReceivedItem[] | null>("myevent.Service.ListReceived", myEventId, search),
    createReceived: (
      myEventId: Id,
      name: string,
      phone: string,
      relationship: string,
      amount: number,
      paymentMethod: string,
      attendance: string,
      isThanked: boolean,
      memberSide: string,
      notes: string,
    ) =>
      call<ReceivedItem>(
        "myevent.Service.CreateReceived",
        myEventId, name, phone, relationship, amount, paymentMethod, attendance, isThanked,
        memberSide, notes,
      ),
    updateReceived: (
      id: Id,
      name: string,
      phone: string,
      relationship: string,
      amount: number,
      paymentMethod: string,
      attendance: string,
      isThanked: boolean,
      memberSide: string,
      notes: string,
    ) =>
      call<void>(
        "myevent.Service.UpdateReceived",
        id, name, phone, relationship, amount, paymentMethod, attendance, isThanked, memberSide,
        notes,
      ),
    deleteReceived: (id: Id) => call<void>("myevent.Service.DeleteReceived", id),
    toggleThanked: (id: Id) => call<void>("myevent.Service.ToggleThanked", id),
  },
  sent: {
    list: (eventTypeId: Id = 0, search = "") =>
      call<SentItem[] | null>("sent.Service.List", eventTypeId, search),
    create: (
      name: string,
      phone: string,
      relationship: string,
      eventTypeId: Id,
      eventDate: string,
      amount: number,
      paymentMethod: string,
      attended: boolean,
      memberSide: string,
      notes: string,
    ) =>
      call<SentItem>(
        "sent.Service.Create",
        name, phone, relationship, eventTypeId, eventDate, amount, paymentMethod, attended,
        memberSide, notes,
      ),
    update: (
      id: Id,
      name: string,
      phone: string,
      relationship: string,
      eventTypeId: Id,
      eventDate: string,
      amount: number,
      paymentMethod: string,
      attended: boolean,
      memberSide: string,
      notes: string,
    ) =>
      call<void>(
        "sent.Service.Update",
        id, name, phone, relationship, eventTypeId, eventDate, amount, paymentMethod, attended,
        memberSide, notes,
      ),
    delete: (id: Id) => call<void>("sent.Service.Delete", id),
  },
  matching: {
    listSummaries: (filter = "all", search = "") =>
      call<PersonSummary[] | null>("matching.Service.ListSummaries", filter, search),
    getPersonDetail: (name: string, phoneClean = "") =>
      call<PersonDetail>("matching.Service.GetPersonDetail", name, phoneClean),
    getHintForName: (name: string, phoneClean = "") =>
      call<string>("matching.Service.GetHintForName", name, phoneClean),
  },
  customfield: {
    listFields: (targetMenu: string) =>
      call<CustomField[] | null>("customfield.Service.ListFields", targetMenu),
    createField: (targetMenu: string, fieldName: string, fieldType: string) =>
      call<CustomField>("customfield.Service.CreateField", targetMenu, fieldName, fieldType),
    deleteField: (id: Id) => call<void>("customfield.Service.DeleteField", id),
    getValuesForRecord: (recordId: Id) =>
      call<FieldValues | null>("customfield.Service.GetValuesForRecord", recordId),
    getValuesForRecords: (recordIds: Id[]) =>
      call<Record<string, FieldValues> | null>("customfield.Service.GetValuesForRecords", recordIds),
    saveValue: (fieldId: Id, recordId: Id, value: string) =>
      call<void>("customfield.Service.SaveValue", fieldId, recordId, value),
    saveValuesForRecord: (recordId: Id, values: FieldValues) =>
      call<void>("customfield.Service.SaveValuesForRecord", recordId, values),
  },
  dashboard: {
    getSummary: () => call<SummaryData>("dashboard.Service.GetSummary"),
  },
  backup: {
    listBackups: () => call<BackupFile[] | null>("backup.Service.ListBackups"),
    createBackup: (label = "") => call<BackupFile>("backup.Service.CreateBackup", label),
  },
  excelio: {
    exportMyEvent: (eventId: Id) => call<string>("excelio.Service.ExportMyEvent", eventId),
    exportSent: (eventTypeId: Id = 0) => call<string>("excelio.Service.ExportSent", eventTypeId),
    downloadTemplate: () => call<string>("excelio.Service.DownloadTemplate"),
    importReceived: (eventId: Id) => call<ImportResult | null>("excelio.Service.ImportReceived", eventId),
  },
  calendar: {
    getConfig: () => call<SyncConfig>("calendar.Service.GetConfig"),
    saveConfig: (mode: string, icalUrl: string, apiKey: string, calendarId: string) =>
      call<void>("calendar.Service.SaveConfig", mode, icalUrl, apiKey, calendarId),
    testAndSync: (mode: string, icalUrl: string, apiKey: string, calendarId: string) =>
      call<SyncConfig>("calendar.Service.TestAndSync", mode, icalUrl, apiKey, calendarId),
    syncNow: () => call<SyncConfig>("calendar.Service.SyncNow"),
    openUrl: (url: string) => call<unknown>("calendar.Service.OpenURL", url),
  },
  trash: {
    list: () => call<TrashItem[] | null>("trash.Service.List"),
    getCount: () => call<number>("trash.Service.GetCount"),
    restore: (itemType: TrashItemType, id: Id) => call<unknown>("trash.Service.Restore", itemType, id),
    restoreAll: () => call<unknown>("trash.Service.RestoreAll"),
    purge: (itemType: TrashItemType, id: Id) => call<unknown>("trash.Service.Purge", itemType, id),
    purgeAll: () => call<unknown>("trash.Service.PurgeAll"),
  },
};
