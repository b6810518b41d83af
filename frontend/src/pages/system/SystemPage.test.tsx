import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { connectBackendEvents, emit } from "../../core/bus";
import type { Info } from "../../core/types";
import { installFakeShell } from "../../testing/fakeShell";
import { PING_MESSAGE, SystemPage } from "./SystemPage";

const MODULES = [
  "system", "settings", "eventtype", "myevent", "sent", "matching",
  "customfield", "dashboard", "backup", "excelio", "calendar", "trash",
];

const PATHS = {
  appDir: "/opt/tandi",
  dataDir: "/opt/tandi/data",
  dbFile: "/opt/tandi/data/tandi.db",
  backupDir: "/opt/tandi/backup",
  logDir: "/opt/tandi/logs",
  assetsDir: "/opt/tandi/assets",
};

function info(overrides: Partial<Info> = {}): Info {
  return {
    appName: "탄디경조사",
    version: "0.1.0",
    paths: PATHS,
    dbReady: true,
    dbSize: 3_500_000,
    modules: MODULES,
    migrations: [
      { module: "eventtype", version: 1, name: "경조사 종류(탭) 테이블 생성", appliedAt: "2025-03-01T10:00:00+09:00" },
      { module: "myevent", version: 2, name: "참석 여부 컬럼 추가", appliedAt: "2025-03-01T10:00:00+09:00" },
    ],
    startedAt: "2025-03-01T10:00:00+09:00",
    initError: "",
    ...overrides,
  };
}

function text(id: string) {
  return document.getElementById(id)?.textContent;
}

function eventLines() {
  return [...document.querySelectorAll(".event-row")];
}

describe("SystemPage", () => {
  it("shows a normal start: version, ready database, size, modules, paths and schema steps", async () => {
    installFakeShell({ "system.Service.GetInfo": () => info() });
    render(<SystemPage />);

    await waitFor(() => expect(text("info-version")).toBe("v0.1.0"));
    expect(text("info-db")).toBe("정상 연결");
    expect(text("info-db-size")).toBe("3.3 MB");
    expect(text("info-module-count")).toBe("12개");
    expect(screen.getByText("/opt/tandi/data/tandi.db")).toBeTruthy();
    expect(screen.getByText("/opt/tandi/logs")).toBeTruthy();
    expect(screen.getByText(`모듈: ${MODULES.join(", ")}`)).toBeTruthy();
    expect([...document.querySelectorAll(".migration-row")].map((r) => r.textContent)).toEqual([
      "eventtype v1경조사 종류(탭) 테이블 생성",
      "myevent v2참석 여부 컬럼 추가",
    ]);
    expect(document.querySelector(".alert-error")).toBeNull();
  });

  it("after a failed database start shows the start error, a red badge and no schema steps", async () => {
    installFakeShell({
      "system.Service.GetInfo": () =>
        info({ dbReady: false, dbSize: 0, migrations: null, initError: "DB 열기 실패: unable to open database file" }),
    });
    render(<SystemPage />);

    await waitFor(() => expect(text("info-db")).toBe("연결 안 됨"));
    expect(document.querySelector(".alert-error")?.textContent).toBe(
      "⚠️ 시작 오류: DB 열기 실패: unable to open database file",
    );
    expect(document.querySelector("#info-db .badge-err")).toBeTruthy();
    expect(text("info-db-size")).toBe("0 B");
    expect(text("info-module-count")).toBe("12개");
    expect(document.querySelectorAll(".migration-row")).toHaveLength(0);
  });

  it("shows a failed load in the error box and clears it once a refresh succeeds", async () => {
    let fail = true;
    installFakeShell({
      "system.Service.GetInfo": () => {
        if (fail) throw new Error("연결 끊김");
        return info();
      },
    });
    render(<SystemPage />);

    await waitFor(() => expect(document.querySelector(".alert-error")?.textContent).toBe("⚠️ 연결 끊김"));
    expect(text("info-version")).toBe("v-");

    fail = false;
    fireEvent.click(document.getElementById("btn-refresh-info")!);
    await waitFor(() => expect(text("info-version")).toBe("v0.1.0"));
    expect(document.querySelector(".alert-error")).toBeNull();
  });

  it("lists pings coming back from the backend, newest first, keeping the twelve newest", async () => {
    const shell = installFakeShell({
      "system.Service.GetInfo": () => info(),
      "system.Service.Ping": (message) => shell.publish("system.ping", "system", { message }),
    });
    connectBackendEvents();
    render(<SystemPage />);
    expect(screen.getByText("아직 받은 이벤트가 없습니다.")).toBeTruthy();

    act(() => {
      emit("toast.show", { message: "첫 이벤트" });
      emit("settings.changed", { key: "theme", value: "dark" }, "settings");
    });
    for (let i = 0; i < 10; i++) fireEvent.click(document.getElementById("btn-ping")!);
    await waitFor(() => expect(eventLines()).toHaveLength(12));

    const pings = eventLines().filter((l) => l.querySelector(".event-topic")?.textContent === "system.ping");
    expect(pings).toHaveLength(10);
    expect(eventLines()[0].querySelector(".event-payload")?.textContent).toBe(
      JSON.stringify({ message: PING_MESSAGE }),
    );
    expect(eventLines()[0].classList.contains("event-row-new")).toBe(true);
    expect(eventLines()[0].querySelector(".event-meta")?.textContent).toMatch(/^system · (오전|오후|AM|PM) \d+:\d{2}:\d{2}$/);
    expect(eventLines()[11].querySelector(".event-topic")?.textContent).toBe("toast.show");

    // the thirteenth event pushes the oldest line out
    act(() => emit("sent.created", { id: 1 }, "sent"));
    expect(eventLines()).toHaveLength(12);
    expect(eventLines()[0].querySelector(".event-topic")?.textContent).toBe("sent.created");
    expect(eventLines()[11].querySelector(".event-topic")?.textContent).toBe("settings.changed");
  });

  it("shows a rejected ping in the error box", async () => {
    installFakeShell({
      "system.Service.GetInfo": () => info(),
      "system.Service.Ping": () => {
        throw "이벤트 버스가 없습니다";
      },
    });
    render(<SystemPage />);
    await waitFor(() => expect(text("info-version")).toBe("v0.1.0"));

    fireEvent.click(document.getElementById("btn-ping")!);
    await waitFor(() => expect(document.querySelector(".alert-error")?.textContent).toBe("⚠️ 이벤트 버스가 없습니다"));
    expect(text("info-db")).toBe("정상 연결");
  });

  it("starts with an empty event list each time the page is shown", async () => {
    installFakeShell({ "system.Service.GetInfo": () => info() });
    const first = render(<SystemPage />);
    act(() => emit("toast.show", { message: "x" }));
    expect(eventLines()).toHaveLength(1);
    first.unmount();

    act(() => emit("toast.show", { message: "while away" }));
    render(<SystemPage />);
    expect(eventLines()).toHaveLength(0);
    await waitFor(() => expect(text("info-version")).toBe("v0.1.0"));
  });

  it("fills the cards from the preview answer when no backend is bound", async () => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    render(<SystemPage />);

    await waitFor(() => expect(text("info-db")).toBe("정상 연결"));
    expect(text("info-version")).toBe("v0.1.0");
    expect(document.querySelectorAll(".path-row dd.mono")).toHaveLength(4);
    expect([...document.querySelectorAll(".path-row dd.mono")].every((d) => d.textContent === "")).toBe(true);
  });
});
