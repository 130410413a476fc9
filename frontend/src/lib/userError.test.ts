import { describe, expect, it } from "vitest";
import { HttpError, NetworkError, RequestAbortedError } from "./api/errors";
import { userErrorKey } from "./userError";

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
  ])("%s", (_name, error, key) => {
    expect(userErrorKey(error)).toBe(key);
  });

  it("keeps the server's own sentence of a 4xx", () => {
    expect(userErrorKey(new HttpError(400, "Password must be at least 8 characters"))).toBeNull();
  });
});
