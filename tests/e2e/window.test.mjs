// The real desktop program under a display (scripts/test-e2e runs this under xvfb-run):
// `tandi` copied into a fresh folder, its real window and embedded page. A probe library,
// preloaded by this test only, adds a script to the page that reports what it finds; the
// program itself has no test hook and reads no environment.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { exited, logLines, portableFolder, programPath, until } from "./lib/programs.mjs";

const probeLibrary = programPath("TANDI_WINDOW_PROBE", "libtandi_window_probe.so");
const probeScript = new URL("./window-probe/probe.js", import.meta.url).pathname;

function xdotool(...args) {
  return execFileSync("xdotool", args, { encoding: "utf8" }).trim();
}

describe("desktop window", { skip: !process.env.DISPLAY && "needs a display (xvfb-run)" }, () => {
  let folder;
  let child;
  let output = "";
  const reportFile = () => join(folder.dir, "probe-report.jsonl");
  const reports = () =>
    existsSync(reportFile())
      ? readFileSync(reportFile(), "utf8").split("\n").filter(Boolean).map((l) => JSON.parse(l))
      : [];
  const report = (kind) =>
    until(`탐침 보고 "${kind}"`, () => {
      const all = reports();
      const failed = all.find((r) => r.kind === "error");
      if (failed) throw new Error(`탐침 오류: ${failed.message}\n${failed.text}\n${output}`);
      if (child.exitCode !== null) throw new Error(`tandi가 끝났습니다 (${child.exitCode})\n${output}`);
      return all.find((r) => r.kind === kind);
    }, 60000);

  before(() => {
    folder = portableFolder(programPath("TANDI", "tandi"));
    child = spawn(folder.exe, [], {
      cwd: folder.dir,
      stdio: ["ignore", "pipe", "pipe"],
      env: {
        ...process.env,
        LD_PRELOAD: probeLibrary,
        TANDI_PROBE_SCRIPT: probeScript,
        TANDI_PROBE_OUT: reportFile(),
      },
    });
    child.stdout.on("data", (d) => (output += d));
    child.stderr.on("data", (d) => (output += d));
  });
  after(() => {
    if (child.exitCode === null) child.kill("SIGKILL");
    folder.remove();
  });

  it("opens the window titled 탄디경조사 at 1280 × 820", async () => {
    const id = await until("창", () => {
      try {
        return xdotool("search", "--name", "^탄디경조사$").split("\n")[0];
      } catch {
        return null;
      }
    });
    assert.equal(xdotool("getwindowname", id), "탄디경조사");
    assert.match(xdotool("getwindowgeometry", id), /Geometry: 1280x820/);
  });

  it("defines the bridge before the page runs, and calls and events cross it", async () => {
    const ready = await report("ready");
    assert.deepEqual(ready.atStart, { bindings: "object", getInfo: "function", eventsOn: "function" });
    assert.equal(ready.location, "tandi://app/");
    assert.equal(ready.info.paths.appDir, folder.dir, "GetInfo answered by this program");
    assert.equal(ready.info.dbReady, true);
    assert.equal(ready.info.modules.length, 12);
    assert.equal(ready.pingResult, null);
    assert.equal(ready.event?.topic, "system.ping", "the bus event came back as tandi:event");
    assert.deepEqual(ready.event.payload, { message: "창 연결 테스트" });
    assert.equal(ready.event.source, "system");
    assert.equal(ready.rejection?.type, "string", "a failed call rejects with the error text");
    assert.match(ready.rejection.text, /인자 개수가 맞지 않습니다/);
  });

  it("shows the embedded page with the backend's figures", async () => {
    const ready = await report("ready");
    assert.ok(ready.fonts.includes("Pretendard Variable:loaded"), ready.fonts.join());
    for (const text of ["시스템 정보", "정상 연결", "12개", `v${ready.info.version}`, folder.dir]) {
      assert.ok(ready.systemPage.includes(text), `"${text}" not on the system page`);
    }
    assert.equal(ready.storedTab, "system");
  });

  it("answers a real mouse click on 이벤트 보내기 with a system.ping line", async () => {
    const ready = await report("ready");
    const id = xdotool("search", "--name", "^탄디경조사$").split("\n")[0];
    xdotool("mousemove", "--window", id, String(ready.button.x), String(ready.button.y));
    xdotool("click", "1");
    const pinged = await report("pinged");
    assert.ok(pinged.rows > pinged.before);
    assert.match(pinged.text, /이벤트 연결 테스트/);
  });

  it("runs a service's native save dialog: a chosen file, then Escape as the empty text", async () => {
    await report("pinged");
    const dialog = async () => {
      const id = await until("저장 대화상자", () => {
        try {
          return xdotool("search", "--name", "가져오기 양식 저장").split("\n")[0];
        } catch {
          return null;
        }
      });
      xdotool("windowfocus", "--sync", id);
      return id;
    };
    const target = join(folder.dir, "template-from-dialog.xlsx");
    await dialog();
    xdotool("key", "ctrl+a");
    xdotool("type", "--delay", "20", target);
    xdotool("key", "Return");
    const saved = await report("saved");
    assert.equal(saved.result, target);
    assert.ok(existsSync(target), "the service wrote the file the dialog returned");

    await dialog();
    xdotool("key", "Escape");
    assert.equal((await report("cancelled")).result, "");
  });

  it("lets a second launch hand over and end, leaving the running window alone", async () => {
    await report("ready");
    const second = spawn(folder.exe, ["--두번째"], { cwd: folder.dir, stdio: "ignore" });
    assert.equal(await exited(second, 20000), 0);
    assert.equal(child.exitCode, null, "the first window still runs");
    const starts = logLines(folder.dir).filter((l) => l.includes("프로그램 시작"));
    assert.equal(starts.length, 1, "the second launch touched nothing");
  });

  it("closes on SIGTERM like a user close: exit code 0, log ends with 프로그램 종료", async () => {
    await report("ready");
    child.kill("SIGTERM");
    assert.equal(await exited(child, 30000), 0, output);
    const lines = logLines(folder.dir);
    assert.match(lines.at(-1), /msg="프로그램 종료"/);
    assert.equal(lines.filter((l) => l.includes("프로그램 종료")).length, 1);
    // Local storage lives beside the executable, not in the user's home.
    assert.ok(existsSync(join(folder.dir, "data", "webview", "localstorage")));
    // The lock is released: the next start in this folder is the running copy again.
    assert.ok(!existsSync(join(folder.dir, ".tandi-events-5b3e9d42-single-instance.sock")));
  });
});
