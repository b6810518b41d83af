// The page frame in browser mode: the real tandi-web (in a fresh folder) and Debian's
// Chromium. The page must find the same bridge as in the desktop window, reach the real
// backend through it, and show the frame, toasts, themes and print layout.
import assert from "node:assert/strict";
import { after, afterEach, before, beforeEach, describe, it } from "node:test";
import { launchBrowser, newContext, openPage } from "./lib/browser.mjs";
import { startWeb, until } from "./lib/programs.mjs";

let web;
let chromium;
let browser; // this test's context: { context }

before(async () => {
  [web, chromium] = await Promise.all([startWeb(), launchBrowser()]);
});
after(async () => {
  await chromium.close();
  const code = await web.stop();
  assert.equal(code, 0, `tandi-web의 종료 코드\n${web.output()}`);
});
beforeEach(async () => {
  browser = { context: await newContext(chromium) };
});
afterEach(async () => {
  await browser.context.close();
});

const previewLines = (lines) =>
  lines.filter((l) => l.includes("[브라우저 미리보기 Mock]") || l.includes("브라우저 미리보기로"));

describe("browser mode bridge", () => {
  it("defines the bindings and the runtime before the bundle, carried by the token cookie", async () => {
    const { page, consoleLines } = await openPage(browser.context, web.url);
    const seen = await page.evaluate(async () => {
      const info = await window.tandiBindings.system.Service.GetInfo();
      let rejection;
      try {
        await window.tandiBindings.system.Service.Ping();
      } catch (err) {
        rejection = { type: typeof err, text: err };
      }
      return {
        modules: Object.keys(window.tandiBindings).sort(),
        eventsOn: typeof window.tandiRuntime.EventsOn,
        appDir: info.paths.appDir,
        rejection,
        cookieVisible: document.cookie.includes("tandi_token"),
      };
    });
    assert.ok(seen.modules.includes("system") && seen.modules.includes("settings"), seen.modules.join());
    assert.equal(seen.eventsOn, "function");
    assert.equal(seen.appDir, web.dir, "the answer comes from this tandi-web, not from preview data");
    assert.equal(seen.rejection.type, "string", "a failed call rejects with the error text");
    assert.match(seen.rejection.text, /인자 개수가 맞지 않습니다/);
    assert.equal(seen.cookieVisible, false, "the token cookie is HttpOnly");
    assert.deepEqual(previewLines(consoleLines), []);

    // A listener registered twice hears each event twice; each unsubscribe removes one.
    const heard = await page.evaluate(() => {
      const seen = [];
      const listen = (data) => seen.push(data.n);
      const off = window.tandiRuntime.EventsOn("probe:event", listen);
      window.tandiRuntime.EventsOn("probe:event", listen);
      window.__tandiEmit("probe:event", { n: 1 });
      off();
      off();
      window.__tandiEmit("probe:event", { n: 2 });
      return seen;
    });
    assert.deepEqual(heard, [1, 1, 2]);

    // The token was only in the first address; the cookie carries the page from then on.
    await page.goto(`${web.origin}/`);
    await page.locator(".app-shell").waitFor();
    const again = await page.evaluate(() => window.tandiBindings.system.Service.GetInfo());
    assert.equal(again.paths.appDir, web.dir);
  });
});

describe("page frame", () => {
  it("shows the brand block, the sections of the registered pages and the footer box", async () => {
    const { page } = await openPage(browser.context, web.url);
    const logo = page.locator(".sidebar img[alt='탄디 로고']");
    await until("로고 그림", () => logo.evaluate((img) => img.complete && img.naturalWidth > 0));
    assert.deepEqual(await logo.boundingBox().then((b) => [b.width, b.height]), [44, 44]);
    assert.equal(await page.locator(".brand-name").innerText(), "탄디경조사");
    assert.equal(await page.locator(".brand-ver").innerText(), "경조사비 장부");
    assert.equal(await page.locator("nav").getAttribute("aria-label"), "주 메뉴");

    // Every section shown has pages, in the order 장부, 도구, 시스템.
    const sections = await page.locator(".nav-section").evaluateAll((nodes) =>
      nodes.map((n) => ({
        title: n.querySelector(".nav-section-title")?.textContent,
        items: Array.from(n.querySelectorAll("button.nav-item")).map((b) => b.id),
      })),
    );
    const order = ["장부", "도구", "시스템"];
    assert.deepEqual(
      sections.map((s) => s.title),
      order.filter((t) => sections.some((s) => s.title === t)),
    );
    for (const s of sections) assert.ok(s.items.length > 0, `${s.title} has no pages`);
    assert.ok(sections.find((s) => s.title === "시스템").items.includes("nav-system"));

    const footer = await page.locator(".sidebar").innerText();
    assert.match(footer, /100% 로컬 오프라인/);
    assert.match(footer, /소중한 개인정보가 내 PC에만 안전하게 보관됩니다\./);

    // The embedded variable font is served and used.
    const fonts = await page.evaluate(async () => {
      await document.fonts.ready;
      return Array.from(document.fonts).map((f) => `${f.family.replace(/"/g, "")}:${f.status}`);
    });
    assert.ok(fonts.includes("Pretendard Variable:loaded"), fonts.join());
  });

  it("keeps the chosen page over a reload, and shows a stored unknown page as no choice", async () => {
    const { page } = await openPage(browser.context, web.url);
    const items = await page.locator("button.nav-item").evaluateAll((b) => b.map((x) => x.id));
    const chosen = items[items.length - 1];
    await page.click(`#${chosen}`);
    await page.reload();
    await page.locator(".app-shell").waitFor();
    assert.equal(await page.locator(`#${chosen}`).getAttribute("aria-current"), "page");
    assert.equal(
      await page.evaluate(() => localStorage.getItem("tandi_active_tab")),
      chosen.replace(/^nav-/, ""),
    );

    await page.evaluate(() => localStorage.setItem("tandi_active_tab", "no-such-page"));
    await page.reload();
    await page.locator(".app-shell").waitFor();
    assert.equal((await page.locator("main.main").innerText()).trim(), "메뉴를 선택하세요.");
    assert.equal(await page.locator("[aria-current='page']").count(), 0);
    await page.click("#nav-system");
    await page.locator("#btn-ping").waitFor();
  });

  it("stacks three toasts in arrival order, each closing on its own timer", async () => {
    const { page } = await openPage(browser.context, web.url);
    // Delivered as backend events through the bridge, as a service's toast would arrive.
    await page.evaluate(() => {
      const toast = (title, type, duration) =>
        window.__tandiEmit("tandi:event", {
          topic: "toast.show",
          source: "frontend",
          payload: { title, message: `${title} 내용`, type, duration },
          at: new Date().toISOString(),
        });
      toast("첫째", "success", 1500);
      toast("둘째", "error", 60000);
      toast("셋째", undefined, 60000);
    });
    const roots = page.locator(".toast-root");
    await until("토스트 세 개", async () => (await roots.count()) === 3);
    assert.deepEqual(await page.locator(".toast-title").allInnerTexts(), ["첫째", "둘째", "셋째"]);
    const classes = await roots.evaluateAll((n) => n.map((x) => x.className));
    assert.match(classes[0], /toast-success/);
    assert.match(classes[1], /toast-error/);
    assert.match(classes[2], /toast-info/);
    await until("첫째 토스트가 닫힘", async () => (await roots.count()) === 2, 10000);
    assert.deepEqual(await page.locator(".toast-title").allInnerTexts(), ["둘째", "셋째"]);
  });
});

describe("system page", () => {
  it("shows the backend's figures and brings a ping back through the backend", async () => {
    const { page, consoleLines } = await openPage(browser.context, web.url);
    await page.click("#nav-system");
    const version = await page.evaluate(async () =>
      (await window.tandiBindings.system.Service.GetInfo()).version,
    );
    await until("버전 표시", async () => (await page.locator("#info-version").innerText()) === `v${version}`);
    assert.equal(await page.locator("#info-db").innerText(), "정상 연결");
    assert.equal(await page.locator("#info-module-count").innerText(), "12개");
    assert.equal(await page.locator(".migration-row").count(), 7);
    assert.match(await page.locator(".path-list").innerText(), new RegExp(web.dir));

    const rows = page.locator(".event-row");
    const before = await rows.count();
    await page.click("#btn-ping");
    await until("system.ping 줄", async () => (await rows.count()) === before + 1);
    assert.equal(await rows.first().locator(".event-topic").innerText(), "system.ping");
    assert.match(await rows.first().innerText(), /system · /);
    assert.match(await rows.first().locator(".event-payload").innerText(), /이벤트 연결 테스트/);
    assert.deepEqual(previewLines(consoleLines), []);
  });
});

describe("style sheet", () => {
  it("switches the colour tokens with data-theme=dark", async () => {
    const { page } = await openPage(browser.context, web.url);
    // Each token resolved to a colour by the browser, so "#fff" and "#ffffff" compare equal.
    const names = ["--bg", "--bg-elev", "--sidebar-bg", "--fg", "--border", "--primary"];
    const tokens = () =>
      page.evaluate((list) => {
        const probe = document.createElement("div");
        document.body.append(probe);
        const out = list.map((n) => {
          probe.style.color = `var(${n})`;
          return getComputedStyle(probe).color;
        });
        probe.remove();
        return { values: out, body: getComputedStyle(document.body).backgroundColor };
      }, names);
    const rgb = (hex) => {
      const n = parseInt(hex.slice(1), 16);
      return `rgb(${n >> 16}, ${(n >> 8) & 255}, ${n & 255})`;
    };
    const light = await tokens();
    assert.deepEqual(
      light.values,
      ["#f4f6fa", "#ffffff", "#ffffff", "#191f28", "#e5e8eb", "#3182f6"].map(rgb),
    );
    await page.evaluate(() => document.documentElement.setAttribute("data-theme", "dark"));
    const dark = await tokens();
    assert.deepEqual(
      dark.values,
      ["#111418", "#1a1e24", "#16191f", "#f9fafb", "#262c36", "#3182f6"].map(rgb),
    );
    assert.notEqual(dark.body, light.body, "the page background follows the theme");
  });

  it("hides the sidebar and the buttons when printing", async () => {
    const { page } = await openPage(browser.context, web.url);
    await page.click("#nav-system");
    await page.locator("#btn-ping").waitFor();
    await page.emulateMedia({ media: "print" });
    assert.equal(await page.locator(".sidebar").isVisible(), false);
    assert.equal(await page.locator("#btn-ping").isVisible(), false);
    assert.equal(await page.locator(".page-title").isVisible(), true);
    await page.emulateMedia({ media: "screen" });
    assert.equal(await page.locator(".sidebar").isVisible(), true);
  });
});
