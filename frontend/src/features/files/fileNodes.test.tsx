import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { installStandIn } from "../../test/bridge";
import type { FileRecord } from "../../lib/api/types";

installStandIn();
const connectivity = await import("../../lib/desktop/connectivity");
const { refreshCachedFileMap } = await import("../../lib/desktop/offlineFileUrls");
const { rememberReplayedUpload } = await import("../../lib/desktop/replayedUploads");
const { filesFromTransfer, isApiFileUrl, namedForPage, nodeForUpload, uploadFilesAsNodes } =
  await import("./fileNodes");
const { OfflineImage } = await import("./OfflineImage");
const { addFilesToPage, dropCatcher, fileTransferProps, isHiddenFileDrag, pastedBlobImages } =
  await import("./editorFiles");
const { Schema, Slice, Fragment } = await import("@tiptap/pm/model");
const { useToastStore } = await import("../../stores/toastStore");
const { initI18n } = await import("../../i18n");
initI18n();

afterEach(cleanup);

const record = (fields: Partial<FileRecord> = {}): FileRecord => ({
  id: "f1",
  filename: "report.pdf",
  content_type: "application/pdf",
  size_bytes: 1234,
  url: "https://api.example/api/v1/files/f1/content",
  ...fields,
});

describe("file nodes", () => {
  it("pictures become images, other files attachments", () => {
    expect(nodeForUpload(record({ content_type: "image/png", filename: "a.png" }), "image/png")).toEqual({
      type: "image",
      attrs: { src: "https://api.example/api/v1/files/f1/content", alt: "a.png", title: null },
    });
    expect(nodeForUpload(record(), "application/pdf")).toEqual({
      type: "fileAttachment",
      attrs: {
        url: "https://api.example/api/v1/files/f1/content",
        fileId: "f1",
        filename: "report.pdf",
        contentType: "application/pdf",
        sizeBytes: 1234,
      },
    });
    expect(nodeForUpload(record({ content_type: "image/tiff" }), "image/tiff").type).toBe("fileAttachment");
  });

  it("uploads in order and leaves out a file that fails", async () => {
    const files = [
      new File(["a"], "a.png", { type: "image/png" }),
      new File(["b"], "b.pdf", { type: "application/pdf" }),
      new File(["c"], "c.txt", { type: "text/plain" }),
    ];
    const result = await uploadFilesAsNodes(files, async (file) => {
      if (file.name === "b.pdf") throw new Error("upload failed");
      return record({
        id: file.name,
        filename: file.name,
        content_type: file.type,
        url: `tamri-local://localhost/${file.name}`,
      });
    });
    expect(result.nodes.map((n) => n.type)).toEqual(["image", "fileAttachment"]);
    expect(result.failures.map((f) => f.file.name)).toEqual(["b.pdf"]);
  });

  it("names pasted pictures after the moment they were pasted", () => {
    const pasted = namedForPage(new File(["x"], "image.png", { type: "image/png" }), new Date("2026-03-04T05:06:07Z"));
    expect(pasted.name).toBe("pasted-20260304-050607.png");
    const named = new File(["x"], "holiday.jpg", { type: "image/jpeg" });
    expect(namedForPage(named)).toBe(named);
  });

  it("takes the files of a drop, or of a paste that offers them as items", () => {
    const file = new File(["x"], "a.png", { type: "image/png" });
    expect(filesFromTransfer({ files: [file], items: [] } as unknown as DataTransfer)).toEqual([file]);
    const items = [
      { kind: "string", getAsFile: () => null },
      { kind: "file", getAsFile: () => file },
    ];
    expect(filesFromTransfer({ files: [], items } as unknown as DataTransfer)).toEqual([file]);
    expect(filesFromTransfer(null)).toEqual([]);
  });

  it.each([
    ["http://localhost:8080/api/v1/files/f1/content", true],
    ["http://localhost:8081/api/v1/files/f1/content", false],
    ["https://cdn.example/a.png", false],
    ["tamri-local://localhost/f1.png", false],
    ["not a url", false],
  ])("%s is a file of the API: %s", (url, expected) => {
    expect(isApiFileUrl(url, "http://localhost:8080")).toBe(expected);
  });
});

describe("the image view", () => {
  it("shows the cached copy while offline and the server's file online", async () => {
    const invoke = await (await import("../../lib/desktop/invoke")).loadInvoke();
    await invoke("cache_file_data", {
      file_id: "f9",
      data_base64: "AA==",
      filename: "a.png",
      content_type: "image/png",
      server_url: "https://cdn.example/a.png",
    });
    await refreshCachedFileMap();
    render(<OfflineImage src="https://cdn.example/a.png" alt="a picture" />);
    expect(screen.getByAltText("a picture").getAttribute("src")).toBe("https://cdn.example/a.png");
    act(() => connectivity.setOnline(false));
    expect(screen.getByAltText("a picture").getAttribute("src")).toBe("tamri-local://localhost/f9.png");
    act(() => connectivity.setOnline(true));
    expect(screen.getByAltText("a picture").getAttribute("src")).toBe("https://cdn.example/a.png");
  });

  it("shows a copy cached after the program went offline, once the map of cached files is reloaded", async () => {
    // The program goes offline before the copy of a just-uploaded picture is in the map (its reload, which
    // the change of connectivity starts, ends after the views have looked): the view must follow the map.
    act(() => connectivity.setOnline(false));
    render(<OfflineImage src="https://cdn.example/late.png" alt="late" />);
    expect(screen.getByAltText("late").getAttribute("src")).toBe("https://cdn.example/late.png");
    const invoke = await (await import("../../lib/desktop/invoke")).loadInvoke();
    await invoke("cache_file_data", {
      file_id: "f10",
      data_base64: "AA==",
      filename: "late.png",
      content_type: "image/png",
      server_url: "https://cdn.example/late.png",
    });
    await act(() => refreshCachedFileMap());
    expect(screen.getByAltText("late").getAttribute("src")).toBe("tamri-local://localhost/f10.png");
    act(() => connectivity.setOnline(true));
    expect(screen.getByAltText("late").getAttribute("src")).toBe("https://cdn.example/late.png");
  });

  it("shows a replayed pending upload from its server URL", () => {
    rememberReplayedUpload("tmp-1", "https://cdn.example/up.png");
    render(<OfflineImage src="tamri-local://localhost/tmp-1" alt="uploaded" />);
    expect(screen.getByAltText("uploaded").getAttribute("src")).toBe("https://cdn.example/up.png");
  });

  it("says so when the file cannot be loaded", async () => {
    render(<OfflineImage src="https://cdn.example/missing.png" alt="gone" />);
    fireEvent.error(screen.getByAltText("gone"));
    expect(await screen.findByText("Image not found")).toBeTruthy();
    expect(screen.queryByAltText("gone")).toBeNull();
  });
});

describe("files dragged in from another program", () => {
  it.each([
    [["text/uri-list", "text/html"], false, true],
    [["text/uri-list"], false, true],
    [["Files", "text/uri-list"], false, false],
    [["text/html", "text/plain"], false, false],
    [["text/uri-list", "text/html"], true, false],
    [[], false, false],
  ])("types %j (from this page: %s) need the catcher: %s", (types, fromPage, expected) => {
    expect(isHiddenFileDrag(types, fromPage)).toBe(expected);
  });

  it("an invisible file input over the editor takes the drop and hands its files on with where they fell", () => {
    const got: Array<[string[], { left: number; top: number }]> = [];
    const catcher = dropCatcher((files, at) => got.push([files.map((f) => f.name), at]));
    const area = { left: 10, top: 20, width: 300, height: 200 } as DOMRect;
    catcher.show(area, { left: 50, top: 60 });
    catcher.show(area, { left: 55, top: 65 });
    const inputs = document.querySelectorAll<HTMLInputElement>("input.file-drop-catcher");
    expect(inputs).toHaveLength(1);
    const input = inputs[0];
    expect(input.type).toBe("file");
    expect([input.style.left, input.style.top, input.style.width, input.style.height]).toEqual([
      "10px",
      "20px",
      "300px",
      "200px",
    ]);
    const drop = new Event("drop") as Event & { clientX: number; clientY: number };
    Object.assign(drop, { clientX: 120, clientY: 90 });
    input.dispatchEvent(drop);
    Object.defineProperty(input, "files", { value: [new File(["a"], "a.png"), new File(["b"], "b.pdf")] });
    input.dispatchEvent(new Event("change"));
    expect(got).toEqual([[["a.png", "b.pdf"], { left: 120, top: 90 }]]);
    expect(document.querySelector("input.file-drop-catcher")).toBeNull();
  });

  it("goes away when the drag leaves it, and when no drop follows", () => {
    vi.useFakeTimers();
    try {
      const onFiles = vi.fn();
      const catcher = dropCatcher(onFiles);
      catcher.show({ left: 0, top: 0, width: 10, height: 10 } as DOMRect, { left: 1, top: 1 });
      document.querySelector("input.file-drop-catcher")!.dispatchEvent(new Event("dragleave"));
      expect(document.querySelector("input.file-drop-catcher")).toBeNull();
      catcher.show({ left: 0, top: 0, width: 10, height: 10 } as DOMRect, { left: 1, top: 1 });
      vi.advanceTimersByTime(3100);
      expect(document.querySelector("input.file-drop-catcher")).toBeNull();
      expect(onFiles).not.toHaveBeenCalled();
    } finally {
      vi.useRealTimers();
    }
  });

  it("the editor shows the catcher only for such drags, and inserts the files at the drop's place", async () => {
    const inserted: Array<[string[], number | null]> = [];
    const props = fileTransferProps({
      workspaceId: () => "ws-1",
      upload: async (_ws: string, file: File) =>
        record({
          id: file.name,
          filename: file.name,
          content_type: file.type,
          url: `tamri-local://localhost/${file.name}`,
        }),
      insert: (nodes, at) => inserted.push([nodes.map((n) => n.type), at]),
    });
    const dom = document.createElement("div");
    document.body.append(dom);
    const view = { editable: true, dom, posAtCoords: ({ top }: { left: number; top: number }) => ({ pos: top }) };
    const over = (types: string[]) => ({ clientX: 5, clientY: 7, dataTransfer: { types } }) as unknown as DragEvent;
    props.handleDOMEvents.dragover(view, over(["Files"]));
    expect(document.querySelector("input.file-drop-catcher")).toBeNull();
    props.handleDOMEvents.dragover(view, over(["text/uri-list", "text/html"]));
    const input = document.querySelector<HTMLInputElement>("input.file-drop-catcher")!;
    Object.defineProperty(input, "files", { value: [new File(["p"], "shot.png", { type: "image/png" })] });
    input.dispatchEvent(new Event("change"));
    await vi.waitFor(() => expect(inserted).toEqual([[["image"], 7]]));
    dom.remove();
  });
});

describe("files pasted or dropped into the editor", () => {
  const png = () => new File(["p"], "shot.png", { type: "image/png" });
  const upload = async (_ws: string, file: File) =>
    record({
      id: file.name,
      filename: file.name,
      content_type: file.type,
      url: `tamri-local://localhost/${file.name}`,
    });

  it("a drop inserts the uploaded files where it lands; a paste at the selection", async () => {
    const inserted: Array<[string[], number | null]> = [];
    const props = fileTransferProps({
      workspaceId: () => "ws-1",
      upload,
      insert: (nodes, at) => inserted.push([nodes.map((n) => n.type), at]),
    });
    const view = { editable: true, posAtCoords: () => ({ pos: 42 }) };
    const drop = {
      clientX: 1,
      clientY: 2,
      dataTransfer: { files: [png(), new File(["d"], "a.pdf", { type: "application/pdf" })], items: [] },
      preventDefault: () => {},
    };
    expect(props.handleDrop(view, drop as unknown as DragEvent)).toBe(true);
    const paste = { clipboardData: { files: [png()], items: [] } };
    expect(props.handlePaste(view, paste as unknown as ClipboardEvent)).toBe(true);
    await vi.waitFor(() => expect(inserted).toHaveLength(2));
    // Each batch goes in whole, wherever it was put (the smaller paste may finish first).
    expect(inserted).toEqual(
      expect.arrayContaining([
        [["image", "fileAttachment"], 42],
        [["image"], null],
      ]),
    );
  });

  it("leaves text pastes, read-only pages and pages without a workspace to the editor", () => {
    const insert = vi.fn();
    const text = {
      clipboardData: { files: [], items: [{ kind: "string", getAsFile: () => null }] },
    } as unknown as ClipboardEvent;
    const withFile = { clipboardData: { files: [png()], items: [] } } as unknown as ClipboardEvent;
    const view = { editable: true, posAtCoords: () => null };
    expect(fileTransferProps({ workspaceId: () => "ws-1", upload, insert }).handlePaste(view, text)).toBe(false);
    expect(
      fileTransferProps({ workspaceId: () => "ws-1", upload, insert }).handlePaste(
        { ...view, editable: false },
        withFile,
      ),
    ).toBe(false);
    expect(fileTransferProps({ workspaceId: () => null, upload, insert }).handlePaste(view, withFile)).toBe(false);
    expect(insert).not.toHaveBeenCalled();
  });

  describe("pictures the web view pasted as page-local blob: images", () => {
    const schema = new Schema({
      nodes: {
        doc: { content: "block+" },
        paragraph: { group: "block", content: "inline*" },
        text: { group: "inline" },
        image: { group: "block", attrs: { src: { default: null } } },
      },
    });
    const sliceOf = (...nodes: ReturnType<typeof schema.node>[]) => new Slice(Fragment.from(nodes), 0, 0);
    const image = (src: string) => schema.node("image", { src });
    const noFiles = { clipboardData: { files: [], items: [] } } as unknown as ClipboardEvent;
    const view = { editable: true, posAtCoords: () => null };

    it("are uploaded as files and go in at the selection instead of the blob: address", async () => {
      // The runtime's own Blob: the address must be one its fetch can read, as the web view's is.
      const { Blob: RuntimeBlob } = await import("node:buffer");
      const url = URL.createObjectURL(
        new RuntimeBlob([new Uint8Array([137, 80, 78, 71])], { type: "image/png" }) as unknown as Blob,
      );
      const uploaded: File[] = [];
      const inserted: string[] = [];
      const props = fileTransferProps({
        workspaceId: () => "ws-1",
        upload: async (ws, file) => (uploaded.push(file), upload(ws, file)),
        insert: (nodes) => inserted.push(...nodes.map((n) => ("src" in n.attrs ? n.attrs.src : n.attrs.url))),
      });
      expect(props.handlePaste(view, noFiles, sliceOf(schema.node("paragraph"), image(url)))).toBe(true);
      await vi.waitFor(() => expect(inserted).toHaveLength(1));
      expect(uploaded[0].name).toMatch(/^pasted-\d{8}-\d{6}\.png$/);
      const bytes = await new Promise<ArrayBuffer>((resolve) => {
        const reader = new FileReader();
        reader.onload = () => resolve(reader.result as ArrayBuffer);
        reader.readAsArrayBuffer(uploaded[0]);
      });
      expect([...new Uint8Array(bytes)]).toEqual([137, 80, 78, 71]);
      expect(uploaded[0].type).toBe("image/png");
      expect(inserted[0]).toMatch(/^tamri-local:\/\/localhost\/pasted-/);
    });

    it("are left to the editor when the paste holds text or other addresses", () => {
      const text = sliceOf(schema.node("paragraph", null, [schema.text("caption")]), image("blob:x/1"));
      expect(pastedBlobImages(text)).toEqual([]);
      expect(pastedBlobImages(sliceOf(image("https://example.com/a.png")))).toEqual([]);
      expect(pastedBlobImages(sliceOf(image("blob:x/1"), image("blob:x/2")))).toEqual(["blob:x/1", "blob:x/2"]);
      const insert = vi.fn();
      expect(fileTransferProps({ workspaceId: () => "ws-1", upload, insert }).handlePaste(view, noFiles, text)).toBe(
        false,
      );
      expect(
        fileTransferProps({ workspaceId: () => null, upload, insert }).handlePaste(
          view,
          noFiles,
          sliceOf(image("blob:x/1")),
        ),
      ).toBe(false);
    });
  });

  it("a file that cannot be uploaded is reported; the others go in", async () => {
    const inserted: string[] = [];
    const nodes = await addFilesToPage([png(), new File(["x"], "big.mov", { type: "video/quicktime" })], 3, {
      workspaceId: "ws-1",
      upload: async (ws, file) => {
        if (file.name === "big.mov") throw new Error("File too large");
        return upload(ws, file);
      },
      insert: (list) => inserted.push(...list.map((n) => n.type)),
    });
    expect(nodes).toHaveLength(1);
    expect(inserted).toEqual(["image"]);
    expect(useToastStore.getState().toasts.at(-1)?.message).toBe("big.mov: Something went wrong. Please try again.");
  });
});
