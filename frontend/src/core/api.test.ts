import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell } from "../testing/fakeShell";
import { api, callBackend, errorMessage } from "./api";

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("callBackend", () => {
  it("calls the bound function with the arguments and returns its value", async () => {
    const getAll = vi.fn(() => ({ theme: "dark" }));
    installFakeShell({ "settings.Service.GetAll": getAll, "sent.Service.List": (...a) => a });
    const log = vi.spyOn(console, "log").mockImplementation(() => {});

    await expect(callBackend("settings.Service.GetAll")).resolves.toEqual({ theme: "dark" });
    await expect(callBackend("sent.Service.List", 3, "kim")).resolves.toEqual([3, "kim"]);
    expect(log).not.toHaveBeenCalled();
  });

  it("passes a rejection through unchanged", async () => {
    installFakeShell({
      "myevent.Service.CreateEvent": () => {
        throw "행사 추가 실패: database is locked";
      },
    });
    await expect(callBackend("myevent.Service.CreateEvent")).rejects.toBe("행사 추가 실패: database is locked");
  });

  it("turns a shell function that throws instead of rejecting into a rejection", async () => {
    window.tandiBindings = {
      system: {
        Service: {
          Ping: () => {
            throw new Error("bridge gone");
          },
        },
      },
    };
    await expect(callBackend("system.Service.Ping", "x")).rejects.toThrow("bridge gone");
  });

  it("answers from the preview data, with a console line, when the binding is missing", async () => {
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    // a failed start: only the system service is bound
    installFakeShell({ "system.Service.GetInfo": () => ({ appName: "탄디경조사" }) });

    const settings = await callBackend("settings.Service.GetAll");

    expect(settings).toEqual({ theme: "light", usage_mode: "shared", font_scale: "1" });
    expect(log).toHaveBeenCalledWith("[브라우저 미리보기 Mock] settings.Service.GetAll", []);
    await expect(callBackend("system.Service.GetInfo")).resolves.toEqual({ appName: "탄디경조사" });
  });
});

describe("api facade", () => {
  // Every member, with the binding it reaches and the arguments after defaults.
  const cases: [string, () => Promise<unknown>, string, unknown[]][] = [
    ["system.getInfo", () => api.system.getInfo(), "system.Service.GetInfo", []],
    ["system.ping", () => api.system.ping("m"), "system.Service.Ping", ["m"]],
    ["system.navigate", () => api.system.navigate("sent"), "system.Service.Navigate", ["sent"]],
    ["settings.getAll", () => api.settings.getAll(), "settings.Service.GetAll", []],
    ["settings.get", () => api.settings.get("theme"), "settings.Service.Get", ["theme"]],
    ["settings.set", () => api.settings.set("font_scale", 1.1), "settings.Service.Set", ["font_scale", "1.1"]],
    ["eventtype.list", () => api.eventtype.list(), "eventtype.Service.List", [false]],
    ["eventtype.list(true)", () => api.eventtype.list(true), "eventtype.Service.List", [true]],
    ["eventtype.create", () => api.eventtype.create("n", "i", "#E86343"), "eventtype.Service.Create", ["n", "i", "#E86343"]],
    ["eventtype.update", () => api.eventtype.update(1, "n", "i", "c", true), "eventtype.Service.Update", [1, "n", "i", "c", true]],
    ["eventtype.reorder", () => api.eventtype.reorder([3, 1]), "eventtype.Service.Reorder", [[3, 1]]],
    ["eventtype.delete", () => api.eventtype.delete(4), "eventtype.Service.Delete", [4]],
    ["myevent.listEvents", () => api.myevent.listEvents(), "myevent.Service.ListEvents", [0]],
    ["myevent.createEvent", () => api.myevent.createEvent(1, "t", "2026-05-16", "l", "g", "s", "n"), "myevent.Service.CreateEvent", [1, "t", "2026-05-16", "l", "g", "s", "n"]],
    ["myevent.updateEvent", () => api.myevent.updateEvent(9, 1, "t", "d", "l", "g", "s", "n"), "myevent.Service.UpdateEvent", [9, 1, "t", "d", "l", "g", "s", "n"]],
    ["myevent.deleteEvent", () => api.myevent.deleteEvent(9), "myevent.Service.DeleteEvent", [9]],
    ["myevent.listReceived", () => api.myevent.listReceived(9), "myevent.Service.ListReceived", [9, ""]],
    ["myevent.createReceived", () => api.myevent.createReceived(9, "n", "p", "r", 50000, "현금", "직접 참석", false, "s", "x"), "myevent.Service.CreateReceived", [9, "n", "p", "r", 50000, "현금", "직접 참석", false, "s", "x"]],
    ["myevent.updateReceived", () => api.myevent.updateReceived(5, "n", "p", "r", 50000, "현금", "직접 참석", true, "s", "x"), "myevent.Service.UpdateReceived", [5, "n", "p", "r", 50000, "현금", "직접 참석", true, "s", "x"]],
    ["myevent.deleteReceived", () => api.myevent.deleteReceived(5), "myevent.Service.DeleteReceived", [5]],
    ["myevent.toggleThanked", () => api.myevent.toggleThanked(5), "myevent.Service.ToggleThanked", [5]],
    ["sent.list", () => api.sent.list(), "sent.Service.List", [0, ""]],
    ["sent.create", () => api.sent.create("n", "p", "r", 2, "d", 30000, "계좌이체", true, "s", "x"), "sent.Service.Create", ["n", "p", "r", 2, "d", 30000, "계좌이체", true, "s", "x"]],
    ["sent.update", () => api.sent.update(7, "n", "p", "r", 2, "d", 30000, "계좌이체", false, "s", "x"), "sent.Service.Update", [7, "n", "p", "r", 2, "d", 30000, "계좌이체", false, "s", "x"]],
    ["sent.delete", () => api.sent.delete(7), "sent.Service.Delete", [7]],
    ["matching.listSummaries", () => api.matching.listSummaries(), "matching.Service.ListSummaries", ["all", ""]],
    ["matching.getPersonDetail", () => api.matching.getPersonDetail("n"), "matching.Service.GetPersonDetail", ["n", ""]],
    ["matching.getHintForName", () => api.matching.getHintForName("n"), "matching.Service.GetHintForName", ["n", ""]],
    ["customfield.listFields", () => api.customfield.listFields("sent"), "customfield.Service.ListFields", ["sent"]],
    ["customfield.createField", () => api.customfield.createField("sent", "f", "text"), "customfield.Service.CreateField", ["sent", "f", "text"]],
    ["customfield.deleteField", () => api.customfield.deleteField(3), "customfield.Service.DeleteField", [3]],
    ["customfield.getValuesForRecord", () => api.customfield.getValuesForRecord(3), "customfield.Service.GetValuesForRecord", [3]],
    ["customfield.getValuesForRecords", () => api.customfield.getValuesForRecords([1, 2]), "customfield.Service.GetValuesForRecords", [[1, 2]]],
    ["customfield.saveValue", () => api.customfield.saveValue(1, 2, "v"), "customfield.Service.SaveValue", [1, 2, "v"]],
    ["customfield.saveValuesForRecord", () => api.customfield.saveValuesForRecord(2, { "1": "v" }), "customfield.Service.SaveValuesForRecord", [2, { "1": "v" }]],
    ["dashboard.getSummary", () => api.dashboard.getSummary(), "dashboard.Service.GetSummary", []],
    ["backup.listBackups", () => api.backup.listBackups(), "backup.Service.ListBackups", []],
    ["backup.createBackup", () => api.backup.createBackup(), "backup.Service.CreateBackup", [""]],
    ["excelio.exportMyEvent", () => api.excelio.exportMyEvent(9), "excelio.Service.ExportMyEvent", [9]],
    ["excelio.exportSent", () => api.excelio.exportSent(), "excelio.Service.ExportSent", [0]],
    ["excelio.downloadTemplate", () => api.excelio.downloadTemplate(), "excelio.Service.DownloadTemplate", []],
    ["excelio.importReceived", () => api.excelio.importReceived(9), "excelio.Service.ImportReceived", [9]],
    ["calendar.getConfig", () => api.calendar.getConfig(), "calendar.Service.GetConfig", []],
    ["calendar.saveConfig", () => api.calendar.saveConfig("ical", "u", "k", "c"), "calendar.Service.SaveConfig", ["ical", "u", "k", "c"]],
    ["calendar.testAndSync", () => api.calendar.testAndSync("api", "u", "k", "c"), "calendar.Service.TestAndSync", ["api", "u", "k", "c"]],
    ["calendar.syncNow", () => api.calendar.syncNow(), "calendar.Service.SyncNow", []],
    ["calendar.openUrl", () => api.calendar.openUrl("https://example.com"), "calendar.Service.OpenURL", ["https://example.com"]],
    ["trash.list", () => api.trash.list(), "trash.Service.List", []],
    ["trash.getCount", () => api.trash.getCount(), "trash.Service.GetCount", []],
    ["trash.restore", () => api.trash.restore("sent", 3), "trash.Service.Restore", ["sent", 3]],
    ["trash.restoreAll", () => api.trash.restoreAll(), "trash.Service.RestoreAll", []],
    ["trash.purge", () => api.trash.purge("my_event", 3), "trash.Service.Purge", ["my_event", 3]],
    ["trash.purgeAll", () => api.trash.purgeAll(), "trash.Service.PurgeAll", []],
  ];

  it.each(cases)("%s reaches its binding with the defaults filled in", async (_label, run, binding, args) => {
    const received: unknown[][] = [];
    installFakeShell({ [binding]: (...a: unknown[]) => received.push(a) });
    await run();
    expect(received).toEqual([args]);
  });

  it("offers no member for GetCachedEvents", () => {
    expect(Object.keys(api.calendar)).not.toContain("getCachedEvents");
  });
});

describe("preview answers", () => {
  function quiet() {
    vi.spyOn(console, "log").mockImplementation(() => {});
  }

  it("answers settings per key and null for bindings without a sample", async () => {
    quiet();
    await expect(api.settings.get("usage_mode")).resolves.toBe("shared");
    await expect(api.settings.get("no_such_key")).resolves.toBe("");
    await expect(api.backup.listBackups()).resolves.toBeNull();
    await expect(api.matching.getHintForName("누구")).resolves.toBeNull();
  });

  it("filters the sent gifts by type and by a case-insensitive search in name and notes", async () => {
    quiet();
    const all = await api.sent.list();
    expect(all).toHaveLength(2);
    const weddings = await api.sent.list(1);
    expect(weddings?.every((s) => s.eventTypeId === 1)).toBe(true);
    expect(weddings).toHaveLength(1);
    await expect(api.sent.list(0, "돌잔치")).resolves.toHaveLength(1);
    await expect(api.sent.list(3)).resolves.toBeNull();
  });

  it("builds person summaries with their statuses and filters them", async () => {
    quiet();
    const all = (await api.matching.listSummaries()) ?? [];
    expect(all).toHaveLength(3);
    expect(new Set(all.map((p) => p.status))).toEqual(new Set(["need_pay", "receive_back", "balanced"]));
    const needPay = await api.matching.listSummaries("need_pay");
    expect(needPay?.map((p) => p.statusText)).toEqual(["갚을 차례 (받음 > 보냄)"]);
    const detail = await api.matching.getPersonDetail(all[0].name);
    expect(detail.summary.name).toBe(all[0].name);
    expect(detail.history.length).toBe(all[0].receivedCount + all[0].sentCount);
  });

  it("keeps the calendar configuration in memory and reports the sample sync", async () => {
    quiet();
    await api.calendar.saveConfig("ical", " https://cal.example/private.ics ", "", "");
    const synced = await api.calendar.testAndSync("ical", "https://cal.example/private.ics", "", "");
    expect(synced).toMatchObject({
      mode: "ical",
      icalUrl: "https://cal.example/private.ics",
      calendarId: "primary",
      lastSyncMsg: "성공: 구글 캘린더에서 경조사 관련 일정 2건을 가져왔습니다.",
      syncCount: 2,
    });
    await expect(api.calendar.getConfig()).resolves.toMatchObject({ mode: "ical", syncCount: 2 });
  });

  it("opens only web addresses in a new window", async () => {
    quiet();
    const open = vi.fn(() => null);
    vi.stubGlobal("open", open);

    await expect(api.calendar.openUrl("https://calendar.example/new?x=1")).resolves.toBe(true);
    expect(open).toHaveBeenCalledWith("https://calendar.example/new?x=1", "_blank", "noopener,noreferrer");
    await expect(api.calendar.openUrl("javascript:alert(1)")).rejects.toThrow();
    expect(open).toHaveBeenCalledTimes(1);
  });

  it("hands out copies, so a page cannot change the samples", async () => {
    quiet();
    const first = await api.eventtype.list();
    first![0].name = "바뀐 이름";
    const second = await api.eventtype.list();
    expect(second![0].name).toBe("결혼");
    expect(second).toHaveLength(6);
  });

  it("describes the preview system", async () => {
    quiet();
    const info = await api.system.getInfo();
    expect(info).toMatchObject({ appName: "탄디경조사 (미리보기)", version: "0.1.0", dbReady: true, paths: null });
    expect(Math.abs(Date.parse(info.startedAt) - Date.now())).toBeLessThan(5000);
    expect(info.startedAt).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}[+-]\d{2}:\d{2}$/);
  });
});

describe("errorMessage", () => {
  it.each([
    [new Error("DB 열기 실패: disk I/O error"), "DB 열기 실패: disk I/O error"],
    ["상대방 이름을 입력해주세요.", "상대방 이름을 입력해주세요."],
    [{ message: "from shell" }, "from shell"],
    [42, "42"],
  ])("%j → %j", (err, expected) => {
    expect(errorMessage(err)).toBe(expected);
  });
});
