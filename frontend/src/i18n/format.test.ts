import { describe, expect, it } from "vitest";
import { initI18n } from "./index";
import { formatBytes, formatNumber, formatPercent } from "./format";

initI18n();
// The spaces Intl puts in French and German numbers (narrow and plain no-break spaces) read as spaces.
const plain = (text: string) => text.replace(/[\u202f\u00a0]/g, " ");

describe("numbers as each language writes them", () => {
  it.each([
    [0, "0 B", "0 o", "0 B"],
    [912, "912 B", "912 o", "912 B"],
    [1023, "1023 B", "1023 o", "1023 B"],
    [1024, "1.0 KB", "1,0 Ko", "1,0 KB"],
    [67_379, "65.8 KB", "65,8 Ko", "65,8 KB"],
    [1_047_552, "1023.0 KB", "1023,0 Ko", "1023,0 KB"],
    [2_500_000, "2.4 MB", "2,4 Mo", "2,4 MB"],
    [5.5 * 1024 ** 3, "5.5 GB", "5,5 Go", "5,5 GB"],
    [3 * 1024 ** 4, "3.0 TB", "3,0 To", "3,0 TB"],
    [Number.NaN, "0 B", "0 o", "0 B"],
    [-5, "0 B", "0 o", "0 B"],
  ])("%d bytes", (bytes, en, fr, de) => {
    expect([formatBytes(bytes, "en"), formatBytes(bytes, "fr"), formatBytes(bytes, "de")].map(plain)).toEqual([
      en,
      fr,
      de,
    ]);
  });

  it.each([
    [0, "0.0%", "0,0 %", "0,0 %"],
    [75.06, "75.1%", "75,1 %", "75,1 %"],
    [100, "100.0%", "100,0 %", "100,0 %"],
  ])("%d percent", (percent, en, fr, de) => {
    expect(
      [formatPercent(percent, "en"), formatPercent(percent, "fr"), formatPercent(percent, "de")].map(plain),
    ).toEqual([en, fr, de]);
  });

  it("writes counts with the language's grouping", () => {
    expect([formatNumber(12345.5, "en"), formatNumber(12345.5, "fr"), formatNumber(12345.5, "de")].map(plain)).toEqual([
      "12,345.5",
      "12 345,5",
      "12.345,5",
    ]);
  });
});
