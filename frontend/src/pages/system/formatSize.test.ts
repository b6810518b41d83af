import { describe, expect, it } from "vitest";
import { formatSize } from "./formatSize";

describe("formatSize", () => {
  it.each([
    [0, "0 B"],
    [undefined, "0 B"],
    [null, "0 B"],
    [1, "1 B"],
    [512, "512 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [4096, "4.0 KB"],
    [3_500_000, "3.3 MB"],
    [2 * 1024 ** 3, "2.0 GB"],
    [5 * 1024 ** 4, "5120.0 GB"],
  ])("%j → %j", (bytes, expected) => {
    expect(formatSize(bytes)).toBe(expected);
  });
});
