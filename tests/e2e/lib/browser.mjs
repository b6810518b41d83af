// Debian's Chromium driven by playwright-core: headless, without network side-traffic.
// playwright-core starts it on a fresh temporary profile (its own --user-data-dir, removed
// at close), and every test gets a new browser context, so no storage passes between tests.
import { chromium } from "playwright-core";

export function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
    ],
  });
}

/** A context the size of the desktop window, in Korean. */
export function newContext(browser) {
  return browser.newContext({ viewport: { width: 1280, height: 820 }, locale: "ko-KR" });
}

/**
 * Opens the page at the program's address. Records the console, so that a test can tell
 * that no call fell back to the preview data.
 */
export async function openPage(context, url) {
  const page = await context.newPage();
  const consoleLines = [];
  page.on("console", (m) => consoleLines.push(m.text()));
  page.on("pageerror", (e) => consoleLines.push(`pageerror: ${e.message}`));
  await page.goto(url);
  await page.locator(".app-shell").waitFor();
  return { page, consoleLines };
}
