// Steps the workspace browser tests share: the local server's stored pages and requests, the tree's rows,
// going offline, and making a page (at the top level or inside another) through the tree.
import { harness as h } from "./context.mjs";

/** The local workspace server of the running harness. */
export const data = () => h().workspace;
/** The server's stored page of that title. */
export const serverPage = (title) => data().data.pages.find((p) => p.title === title);
/** The tree's row of a page, by its exact title. */
export const treeItem = (page, name) => page.getByRole("treeitem", { name, exact: true });
/** The PATCH requests the server took on `path`, in order. */
export const patches = (path) => data().log.filter((r) => r.method === "PATCH" && r.path === path);

/** Takes the server away from the page (its API and health check dropped) and waits for the offline notice. */
export async function goOffline(page) {
  data().addRule({ path: "/api/*", drop: true });
  data().addRule({ path: "/health", drop: true });
  await page.evaluate(() => window.dispatchEvent(new Event("offline")));
  await page.getByText("You are offline.", { exact: false }).waitFor();
}

/** Makes a page through the tree (inside `parentTitle` when given), types its title and waits for its row. */
export async function newPageNamed(page, title, parentTitle = null) {
  if (parentTitle) {
    await treeItem(page, parentTitle).click({ button: "right" });
    await page.getByRole("menuitem", { name: "Add a page inside" }).click();
  } else {
    await page.getByTestId("new-page").click();
  }
  const field = page.getByLabel("Page title");
  await field.waitFor();
  await page.waitForFunction(() => document.activeElement?.getAttribute("data-testid") === "page-title");
  await page.keyboard.type(title);
  await page.keyboard.press("Enter");
  await treeItem(page, title).waitFor();
}
