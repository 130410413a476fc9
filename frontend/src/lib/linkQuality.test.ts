import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { linkQuality, recordLatencySample, recordTransferSample, resetLinkQualityForTests } from "./linkQuality";

const setHints = (hints: { effectiveType?: string; saveData?: boolean } | undefined) =>
  Object.defineProperty(navigator, "connection", { value: hints, configurable: true });

describe("link quality", () => {
  beforeEach(() => {
    resetLinkQualityForTests();
    setHints(undefined);
  });
  afterEach(() => setHints(undefined));

  it("reads good with fewer than two samples, weak on slow averages", () => {
    recordTransferSample(10, 5000);
    expect(linkQuality()).toBe("good");
    recordTransferSample(10, 5000);
    expect(linkQuality()).toBe("weak");
  });

  it("small quick answers read good; only long answers measure the throughput", () => {
    for (let i = 0; i < 5; i++) recordTransferSample(300, 10);
    expect(linkQuality()).toBe("good");
    recordTransferSample(100_000, 1000);
    recordTransferSample(100_000, 1000);
    expect(linkQuality()).toBe("good");
    for (let i = 0; i < 4; i++) recordTransferSample(20_000, 1000);
    expect(linkQuality()).toBe("weak");
  });

  it("from weak, the second consecutive good reading is the first to answer good", () => {
    recordLatencySample(4000);
    recordLatencySample(4000);
    expect(linkQuality()).toBe("weak");
    // Fast samples pull the averages back under the limits.
    for (let i = 0; i < 12; i++) recordTransferSample(200_000, 50);
    expect(linkQuality()).toBe("weak");
    expect(linkQuality()).toBe("good");
    expect(linkQuality()).toBe("good");
  });

  it.each([
    [{ effectiveType: "3g" }, "weak"],
    [{ effectiveType: "2g" }, "weak"],
    [{ saveData: true, effectiveType: "4g" }, "weak"],
    [{ effectiveType: "4g" }, "good"],
  ])("network hints %o read %s whatever the samples say", (hints, reading) => {
    for (let i = 0; i < 3; i++) recordTransferSample(500_000, 10);
    setHints(hints);
    expect(linkQuality()).toBe(reading);
  });

  it("forgets a throughput average without new samples for two minutes; the link then reads on latency", () => {
    vi.useFakeTimers();
    try {
      recordTransferSample(20_000, 700);
      recordTransferSample(20_000, 700);
      expect(linkQuality()).toBe("weak");
      vi.advanceTimersByTime(119_000);
      recordLatencySample(20);
      expect(linkQuality()).toBe("weak");
      vi.advanceTimersByTime(2_000);
      recordLatencySample(20);
      expect(linkQuality()).toBe("weak");
      expect(linkQuality()).toBe("good");
    } finally {
      vi.useRealTimers();
    }
  });

  it("ignores samples that are not finite or not positive", () => {
    recordTransferSample(Number.NaN, 10);
    recordTransferSample(10, 0);
    recordLatencySample(-1);
    recordLatencySample(Number.POSITIVE_INFINITY);
    recordLatencySample(9000);
    expect(linkQuality()).toBe("good");
  });
});
