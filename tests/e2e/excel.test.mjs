// Spreadsheets in browser mode: the real tandi-web and Debian's Chromium. An export lands in
// exports/ beside the program and reaches the browser as a download; an import asks the page
// for a file, which the user picks and the page uploads. The workbooks are checked with
// python3-openpyxl, a reader independent of ours.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, afterEach, before, beforeEach, describe, it } from "node:test";
import { launchBrowser, newContext, openPage } from "./lib/browser.mjs";
import { startWeb } from "./lib/programs.mjs";

let web;
let chromium;
let context;
let scratch;

before(async () => {
  [web, chromium] = await Promise.all([startWeb(), launchBrowser()]);
  scratch = mkdtempSync(join(tmpdir(), "tandi-e2e-excel-"));
});
after(async () => {
  await chromium.close();
  rmSync(scratch, { recursive: true, force: true });
  const code = await web.stop();
  assert.equal(code, 0, `tandi-web의 종료 코드\n${web.output()}`);
});
beforeEach(async () => {
  context = await newContext(chromium);
});
afterEach(async () => {
  await context.close();
});

/** The first sheet's values as openpyxl reads them: {A1: …, B5: …}. */
function cells(path) {
  const script = `
import json, sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
print(json.dumps({c.coordinate: c.value for row in ws.iter_rows() for c in row if c.value is not None}, ensure_ascii=False))
`;
  const run = spawnSync("/usr/bin/python3", ["-c", script, path], { encoding: "utf8" });
  assert.equal(run.status, 0, run.stderr);
  return JSON.parse(run.stdout);
}

/** Runs a backend call in the page without waiting for it. */
function start(page, fn, ...args) {
  return page.evaluate(fn, ...args);
}

describe("spreadsheets in browser mode", () => {
  it("exports the received list as a download and imports the template back", async () => {
    const { page } = await openPage(context, web.url);
    const eventId = await page.evaluate(async () => {
      const types = await window.tandiBindings.eventtype.Service.List(false);
      const ev = await window.tandiBindings.myevent.Service.CreateEvent(
        types[0].id, "우리 결혼식", "2025-05-10", "서울", "김신랑", "", "");
      await window.tandiBindings.myevent.Service.CreateReceived(
        ev.id, "홍길동", "010-1111-2222", "친구", 50000, "현금", "", true, "신랑측", "");
      return ev.id;
    });

    // Export: the file is written into exports/ and offered to the browser.
    const [download, path] = await Promise.all([
      page.waitForEvent("download"),
      start(page, (id) => window.tandiBindings.excelio.Service.ExportMyEvent(id), eventId),
    ]);
    assert.equal(download.suggestedFilename(), "탄디경조사_우리_결혼식_2025-05-10.xlsx");
    assert.ok(path.startsWith(join(web.dir, "exports")), path);
    const saved = join(scratch, "received.xlsx");
    await download.saveAs(saved);
    const sheet = cells(saved);
    assert.equal(sheet.A1, "🌸 우리 결혼식 축의·부의금 장부");
    assert.equal(sheet.B5, "홍길동");
    assert.equal(sheet.E5, 50000);
    assert.equal(sheet.A6, "합 계");

    // A second export of the same event keeps the first file and takes a numbered name.
    const [second] = await Promise.all([
      page.waitForEvent("download"),
      start(page, (id) => window.tandiBindings.excelio.Service.ExportMyEvent(id), eventId),
    ]);
    assert.equal(second.suggestedFilename(), "탄디경조사_우리_결혼식_2025-05-10 (1).xlsx");
    assert.deepEqual(readdirSync(join(web.dir, "exports")).sort(), [
      "탄디경조사_우리_결혼식_2025-05-10 (1).xlsx",
      "탄디경조사_우리_결혼식_2025-05-10.xlsx",
    ]);

    // The template, downloaded, then picked in the page's file picker and imported.
    const [template] = await Promise.all([
      page.waitForEvent("download"),
      start(page, () => window.tandiBindings.excelio.Service.DownloadTemplate()),
    ]);
    const templatePath = join(scratch, "template.xlsx");
    await template.saveAs(templatePath);

    const result = start(page, (id) => window.tandiBindings.excelio.Service.ImportReceived(id), eventId);
    const dialog = page.getByRole("dialog");
    await dialog.waitFor();
    assert.match(await dialog.textContent(), /축의·부의금 엑셀 파일 선택/);
    await page.getByLabel("읽어 올 파일").setInputFiles(templatePath);
    assert.deepEqual(await result, { totalRows: 2, successRows: 2, skippedRows: 0, errors: null });
    await dialog.waitFor({ state: "detached" });

    const names = await page.evaluate(
      async (id) => (await window.tandiBindings.myevent.Service.ListReceived(id, "")).map((r) => r.name),
      eventId,
    );
    assert.equal(names.length, 3);
    assert.ok(names.includes("홍길동"));

    // No uploaded copy stays behind in the temporary folder.
    const left = readdirSync(tmpdir()).filter((n) => n.startsWith("tandi-upload-"));
    for (const name of left) assert.ok(!existsSync(join(tmpdir(), name, "upload.xlsx")), name);
  });

  it("answers nothing when the user closes the picker, and writes nothing", async () => {
    const { page } = await openPage(context, web.url);
    const before = await page.evaluate(async () => {
      const events = (await window.tandiBindings.myevent.Service.ListEvents(0)) || [];
      return { id: events[0].id, count: (await window.tandiBindings.myevent.Service.ListReceived(events[0].id, "")).length };
    });
    const result = start(page, (id) => window.tandiBindings.excelio.Service.ImportReceived(id), before.id);
    await page.getByRole("dialog").waitFor();
    await page.getByRole("button", { name: "취소" }).click();
    assert.equal(await result, null);
    const count = await page.evaluate(
      async (id) => (await window.tandiBindings.myevent.Service.ListReceived(id, "")).length,
      before.id,
    );
    assert.equal(count, before.count);
  });
});
