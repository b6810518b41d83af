import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeAll, describe, expect, it } from "vitest";
import { emit } from "../core/bus";
import { registerModule } from "../core/modules";
import { ACTIVE_TAB_KEY, AppShell } from "./AppShell";

beforeAll(() => {
  // Registered out of order on purpose: the sidebar follows `order`.
  registerModule({ id: "system", title: "시스템 정보", icon: "🛠️", order: 900, section: "system", Page: () => <p>system page</p> });
  registerModule({ id: "dashboard", title: "대시보드", icon: "📊", order: 50, Page: () => <p>dashboard page</p> });
  registerModule({ id: "sent", title: "타인 경조사", icon: "📤", order: 200, Page: () => <p>sent page</p> });
  registerModule({ id: "hidden", title: "페이지 없음", icon: "?", order: 10 });
});

function navButtons() {
  return [...document.querySelectorAll<HTMLButtonElement>("button.nav-item")];
}

describe("AppShell", () => {
  it("shows the first page when nothing is stored, with sections and the brand", () => {
    render(<AppShell />);

    expect(screen.getByText("dashboard page")).toBeTruthy();
    expect(navButtons().map((b) => b.id)).toEqual(["nav-dashboard", "nav-sent", "nav-system"]);
    expect(document.getElementById("nav-dashboard")?.getAttribute("aria-current")).toBe("page");
    expect(document.getElementById("nav-sent")?.hasAttribute("aria-current")).toBe(false);
    expect(screen.getByText("장부")).toBeTruthy();
    expect(screen.getByText("시스템")).toBeTruthy();
    expect(screen.queryByText("도구")).toBeNull();
    expect(screen.getByRole("navigation", { name: "주 메뉴" })).toBeTruthy();
    expect(screen.getByAltText("탄디 로고")).toBeTruthy();
    expect(document.querySelector(".brand-name")?.textContent).toBe("탄디경조사");
    expect(screen.getByText("100% 로컬 오프라인")).toBeTruthy();
  });

  it("shows '메뉴를 선택하세요.' for a stored page that no longer exists, until one is chosen", () => {
    window.localStorage.setItem(ACTIVE_TAB_KEY, "removed-page");
    render(<AppShell />);

    expect(document.querySelector("main.main")?.textContent).toBe("메뉴를 선택하세요.");
    expect(navButtons().some((b) => b.hasAttribute("aria-current"))).toBe(false);

    fireEvent.click(document.getElementById("nav-sent")!);
    expect(screen.getByText("sent page")).toBeTruthy();
    expect(window.localStorage.getItem(ACTIVE_TAB_KEY)).toBe("sent");
  });

  it("opens the stored page at start", () => {
    window.localStorage.setItem(ACTIVE_TAB_KEY, "system");
    render(<AppShell />);
    expect(screen.getByText("system page")).toBeTruthy();
  });

  it("follows nav.goto and window.__tandiNav without storing the page", () => {
    window.localStorage.setItem(ACTIVE_TAB_KEY, "dashboard");
    render(<AppShell />);

    act(() => emit("nav.goto", "sent", "system"));
    expect(screen.getByText("sent page")).toBeTruthy();
    act(() => emit("nav.goto", null));
    expect(screen.getByText("sent page")).toBeTruthy();
    act(() => window.__tandiNav?.("system"));
    expect(screen.getByText("system page")).toBeTruthy();

    expect(window.localStorage.getItem(ACTIVE_TAB_KEY)).toBe("dashboard");
  });
});
