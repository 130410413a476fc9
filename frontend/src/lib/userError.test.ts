import { describe, expect, it, vi } from "vitest";
import { HttpError, NetworkError, RequestAbortedError } from "./api/errors";
import { userError, userErrorKey } from "./userError";
import { initI18n } from "../i18n";
import {
  IMAGE_COMPRESSION_KEY,
  imageCompressionSettings,
  readImageCompression,
  writeImageCompression,
} from "./imageCompression";

describe("userErrorKey", () => {
  it.each([
    ["a transport failure of the request layer", new NetworkError("request timed out"), "errors.unreachable"],
    ["WebKit's fetch failure", new TypeError("Load failed"), "errors.unreachable"],
    ["Chromium's fetch failure", new TypeError("Failed to fetch"), "errors.unreachable"],
    ["a programming fault", new TypeError("x is not a function"), "errors.generic"],
    ["the caller's abort", new RequestAbortedError(), "errors.cancelled"],
    ["a refused right", new HttpError(403, "Forbidden"), "errors.forbidden"],
    ["a missing entity", new HttpError(404, "Request failed (HTTP 404)"), "errors.notFound"],
    ["a server fault", new HttpError(502, "Request failed (HTTP 502)"), "errors.server"],
    ["a 4xx without the server's sentence", new HttpError(422, "Request failed (HTTP 422)"), "errors.generic"],
    ["the native cache's missing row", new Error("Query returned no rows"), "errors.notCached"],
    ["an unknown failure", new Error("disk I/O error"), "errors.generic"],
  ])("%s", (_name, error, key) => {
    expect(userErrorKey(error)).toBe(key);
  });

  it("keeps the server's own sentence of a 4xx", () => {
    expect(userErrorKey(new HttpError(400, "Password must be at least 8 characters"))).toBeNull();
  });

  it.each([
    [new Error("Query returned no rows"), "errors.pageNotCached"],
    ["Query returned no rows", "errors.pageNotCached"],
    [new HttpError(404, "Page not found"), "errors.notFound"],
    [new NetworkError("request timed out"), "errors.unreachable"],
  ])("a page that failed to load: %s reads as %s", (error, key) => {
    expect(userErrorKey(error, "page")).toBe(key);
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
    expect(imageCompressionSettings()).toEqual({ quality: 0.9, maxDimension: 2400 });
    writeImageCompression("low");
    expect(imageCompressionSettings()).toEqual({ quality: 0.55, maxDimension: 1200 });
    writeImageCompression("none");
    expect(imageCompressionSettings()).toBeNull();
    expect(localStorage.getItem(IMAGE_COMPRESSION_KEY)).toBeNull();
  });
});
