import { beforeEach, describe, expect, it } from "vitest";
import { useConfirmStore, confirmAction } from "./confirmStore";
import { usePageTreeStore } from "./pageTreeStore";

const request = { title: "T", message: "M", confirmLabel: "OK", cancelLabel: "Cancel" };

describe("page tree store", () => {
  beforeEach(() => usePageTreeStore.setState({ expanded: {} }));

  it("remembers opened branches per page in local storage", () => {
    const store = usePageTreeStore.getState();
    store.toggle("a");
    store.expandAll(["b", "c"]);
    store.setExpanded("c", false);
    expect(usePageTreeStore.getState().expanded).toEqual({ a: true, b: true });
    expect(JSON.parse(localStorage.getItem("tm-page-tree")!).state.expanded).toEqual({ a: true, b: true });
    store.toggle("a");
    expect(usePageTreeStore.getState().isExpanded("a")).toBe(false);
  });

  it("opening what is already open changes nothing", () => {
    usePageTreeStore.getState().expandAll(["a"]);
    const before = usePageTreeStore.getState().expanded;
    usePageTreeStore.getState().expandAll(["a"]);
    usePageTreeStore.getState().setExpanded("a", true);
    expect(usePageTreeStore.getState().expanded).toBe(before);
  });
});

describe("confirmation", () => {
  it("resolves with the user's answer and closes", async () => {
    const answer = confirmAction(request);
    expect(useConfirmStore.getState().request?.title).toBe("T");
    useConfirmStore.getState().answer(true);
    await expect(answer).resolves.toBe(true);
    expect(useConfirmStore.getState().request).toBeNull();
  });

  it("a second request cancels the first", async () => {
    const first = confirmAction(request);
    const second = confirmAction({ ...request, title: "Second" });
    await expect(first).resolves.toBe(false);
    expect(useConfirmStore.getState().request?.title).toBe("Second");
    useConfirmStore.getState().answer(false);
    await expect(second).resolves.toBe(false);
  });
});
