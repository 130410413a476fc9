import { describe, expect, it, vi } from "vitest";
import { HttpError, NetworkError } from "./api/errors";
import { userError, userErrorKey } from "./userError";
import { initI18n } from "../i18n";
import {
  IMAGE_COMPRESSION_KEY,
  imageCompressionSettings,
  readImageCompression,
  writeImageCompression,
} from "./imageCompression";

describe("errors shown to users", () => {
  it.each([
    [new Error("Query returned no rows"), undefined, "errors.notCached"],
    [new Error("Query returned no rows"), "page" as const, "errors.pageNotCached"],
    ["Query returned no rows", "page" as const, "errors.pageNotCached"],
    [new TypeError("Load failed"), undefined, "errors.unreachable"],
    [new NetworkError("request timed out"), "page" as const, "errors.unreachable"],
    [new HttpError(404, "Page not found", "HTTP 404 GET /x"), "page" as const, "errors.notFound"],
    [new Error("disk I/O error"), undefined, "errors.generic"],
  ])("%s (%s) reads as %s", (error, subject, key) => {
    expect(userErrorKey(error, subject)).toBe(key);
  });

  it("a page not kept offline is a sentence; the raw text goes to the console only", () => {
    const i18n = initI18n();
    void i18n.changeLanguage("en");
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const text = userError(i18n.t, new Error("Query returned no rows"), "[PageView]", "page");
    expect(text).toMatch(/^This page is not available offline yet\./);
    expect(warn).toHaveBeenCalledWith("[PageView]", expect.any(Error));
  });
});

describe("image compression setting", () => {
  it.each([
    [null, "none"],
    ["medium", "medium"],
    ["extreme", "none"],
  ])("stored %s reads as %s", (stored, level) => {
    if (stored === null) localStorage.removeItem(IMAGE_COMPRESSION_KEY);
    else localStorage.setItem(IMAGE_COMPRESSION_KEY, stored);
    expect(readImageCompression()).toBe(level);
  });

  it("the upload flow gets the encoder settings of the level, none when off", () => {
    writeImageCompression("high");
    expect(imageCompressionSettings()).toEqual({ quality: 0.65, maxDimension: 1600 });
    writeImageCompression("none");
    expect(imageCompressionSettings()).toBeNull();
  });
});
