// What the browser tests share: the harness started once by e2e/run.mjs (built front end, local workspace
// server, chromium), the sign-in steps and screenshots.
import { join } from "node:path";
import { outputDir } from "../harness.mjs";

let current = null;

export function setHarness(h) {
  current = h;
}

/** The running harness: {apiUrl, appUrl, workspace, newPage(standinOptions)}. */
export function harness() {
  if (!current) throw new Error("the browser harness is not started");
  return current;
}

export const shot = (page, name) => page.screenshot({ path: join(outputDir, `${name}.png`) });

export async function signIn(page, email = "ada@example.com", password = "password123") {
  await page.goto(`${harness().appUrl}/login`);
  await page.getByLabel("Email").fill(email);
  await page.getByLabel("Password").fill(password);
  await page.getByRole("button", { name: "Sign in", exact: true }).click();
  await page.getByTestId("user-name").waitFor();
}

/** Polls `predicate` until it holds (server state that has no event to wait on). */
export async function until(what, predicate, timeoutMs = 15_000) {
  const end = Date.now() + timeoutMs;
  while (!(await predicate())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}
