// Starting and stopping the real programs for the tests, each in a fresh temporary folder
// that plays the part of the program's own folder (data/, logs/, backup/ beside it).
import { spawn } from "node:child_process";
import { copyFileSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const here = new URL("../../..", import.meta.url).pathname;

/** The built executable: $<envName>, else build/<name> in the source tree. */
export function programPath(envName, name) {
  return resolve(process.env[envName] || join(here, "build", name));
}

/** A fresh folder holding a copy of the executable, as a user's portable folder would. */
export function portableFolder(executable) {
  const dir = mkdtempSync(join(tmpdir(), "tandi-e2e-"));
  const copy = join(dir, executable.split("/").pop());
  copyFileSync(executable, copy);
  return { dir, exe: copy, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

/** Waits until the child ends; resolves with its exit code (or the signal's name). */
export function exited(child, ms = 30000) {
  return new Promise((resolveExit, reject) => {
    if (child.exitCode !== null || child.signalCode !== null) {
      resolveExit(child.exitCode ?? child.signalCode);
      return;
    }
    const timer = setTimeout(() => reject(new Error(`프로그램이 ${ms}ms 안에 끝나지 않았습니다`)), ms);
    child.once("exit", (code, signal) => {
      clearTimeout(timer);
      resolveExit(code ?? signal);
    });
  });
}

/** Polls `test` until it returns a truthy value. */
export async function until(what, test, ms = 20000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`시간 초과: ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/** The log's lines (logs/tandi.log in the program's folder). */
export function logLines(dir) {
  try {
    return readFileSync(join(dir, "logs", "tandi.log"), "utf8").split("\n").filter(Boolean);
  } catch {
    return [];
  }
}

/**
 * Starts tandi-web in a fresh folder and resolves once it has printed its address.
 * stop() ends it with SIGTERM and checks that it ended cleanly.
 */
export async function startWeb() {
  const folder = portableFolder(programPath("TANDI_WEB", "tandi-web"));
  const child = spawn(folder.exe, [], { cwd: folder.dir, stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  child.stdout.on("data", (d) => (output += d));
  child.stderr.on("data", (d) => (output += d));
  const url = await until("브라우저 모드 주소", () => {
    if (child.exitCode !== null) throw new Error(`tandi-web이 끝났습니다:\n${output}`);
    const m = output.match(/탄디경조사 브라우저 모드: (http:\/\/\S+)/);
    return m && m[1];
  });
  return {
    url,
    origin: new URL(url).origin,
    dir: folder.dir,
    output: () => output,
    async stop() {
      child.kill("SIGTERM");
      const code = await exited(child);
      folder.remove();
      return code;
    },
  };
}
