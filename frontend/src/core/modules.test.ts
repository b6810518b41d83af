import { beforeEach, describe, expect, it, vi } from "vitest";

// The page list lives for the page's lifetime; each test starts from an empty one.
async function freshModules() {
  vi.resetModules();
  return import("./modules");
}

describe("registerModule", () => {
  let m: Awaited<ReturnType<typeof freshModules>>;
  beforeEach(async () => {
    m = await freshModules();
  });

  it("ignores a second descriptor with the same id, with a warning, without running its setup", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const firstSetup = vi.fn();
    const secondSetup = vi.fn();

    m.registerModule({ id: "settings", title: "설정", icon: "⚙️", order: 800, section: "system", setup: firstSetup });
    m.registerModule({ id: "settings", title: "다른 설정", icon: "x", order: 1, setup: secondSetup });

    expect(firstSetup).toHaveBeenCalledTimes(1);
    expect(secondSetup).not.toHaveBeenCalled();
    expect(warn).toHaveBeenCalledWith("이미 등록된 모듈:", "settings");
    expect(m.listModules()).toHaveLength(1);
    expect(m.listModules()[0].title).toBe("설정");
  });

  it("lists by order, equal orders in registration order, with section main by default", () => {
    m.registerModule({ id: "system", title: "시스템 정보", icon: "🛠️", order: 900, section: "system" });
    m.registerModule({ id: "sent", title: "타인 경조사", icon: "📤", order: 200 });
    m.registerModule({ id: "b", title: "B", icon: "b", order: 200, section: "tools" });
    m.registerModule({ id: "dashboard", title: "대시보드", icon: "📊", order: 50 });

    const list = m.listModules();
    expect(list.map((d) => d.id)).toEqual(["dashboard", "sent", "b", "system"]);
    expect(list.map((d) => d.section)).toEqual(["main", "main", "tools", "system"]);

    list.pop();
    expect(m.listModules()).toHaveLength(4);
  });

  it("keeps registering after a page whose setup throws", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    m.registerModule({
      id: "settings",
      title: "설정",
      icon: "⚙️",
      order: 800,
      setup: () => {
        throw new Error("storage unavailable");
      },
    });
    m.registerModule({ id: "system", title: "시스템 정보", icon: "🛠️", order: 900 });

    expect(m.listModules().map((d) => d.id)).toEqual(["settings", "system"]);
    expect(error).toHaveBeenCalledTimes(1);
  });
});
