import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { formatDate, formatKoreanAmount, formatNumber, formatPhone, formatWon, parseTimestamp } from "./format";

describe("formatPhone", () => {
  it.each([
    ["01012345678", "010-1234-5678"],
    ["010-1234-5678", "010-1234-5678"],
    ["010 1234 5678", "010-1234-5678"],
    ["0212345678", "02-1234-5678"],
    ["0311234567", "031-123-4567"],
    ["021234567", "02-123-4567"],
    ["031123456", "031123456"],
    ["12-345", "12-345"],
    ["+82 10-1234-5678", "+82 10-1234-5678"],
    ["", "-"],
    [null, "-"],
    [undefined, "-"],
  ])("%j → %j", (value, expected) => {
    expect(formatPhone(value)).toBe(expected);
  });
});

describe("formatNumber and formatWon", () => {
  it.each([
    [null, "0"],
    [undefined, "0"],
    ["abc", "0"],
    [Number.NaN, "0"],
    [0, "0"],
    [1234567, "1,234,567"],
    ["1234567", "1,234,567"],
    [-50000, "-50,000"],
    [1234.5678, "1,234.568"],
  ])("formatNumber(%j) → %j", (value, expected) => {
    expect(formatNumber(value)).toBe(expected);
  });

  it.each([
    [50000, "50,000원"],
    [null, "0원"],
  ])("formatWon(%j) → %j", (value, expected) => {
    expect(formatWon(value)).toBe(expected);
  });
});

describe("formatKoreanAmount", () => {
  it.each([
    [0, "0원"],
    [50000, "5만원"],
    [9999, "9,999원"],
    [10000, "1만원"],
    [12500000, "1,250만원"],
    [100050000, "1억 5만원"],
    [1230045600, "12억 3,004만 5,600원"],
    [100000000, "1억원"],
    [1000000000000, "1조원"],
    [1234567890123456, "1,234조 5,678억 9,012만 3,456원"],
    [-120000, "-12만원"],
    ["12500000", "1,250만원"],
    ["", ""],
    [null, ""],
    [undefined, ""],
    ["abc", ""],
  ])("%j → %j", (value, expected) => {
    expect(formatKoreanAmount(value)).toBe(expected);
  });
});

describe("formatDate", () => {
  // West of UTC a bare date read as UTC midnight would fall on the day before.
  beforeEach(() => {
    vi.stubEnv("TZ", "America/Los_Angeles");
  });
  afterEach(() => {
    vi.unstubAllEnvs();
  });

  it.each([
    ["2026-05-16", "2026-05-16"],
    ["2026-01-01", "2026-01-01"],
    ["hello", "hello"],
    ["", "-"],
    [null, "-"],
    // full timestamps are shown as the local day
    ["2025-03-01T01:30:00+09:00", "2025-02-28"],
    ["2025-03-01T05:00:00Z", "2025-02-28"],
    ["2025-03-01T14:05:09.123456789+09:00", "2025-02-28"],
  ])("%j → %j", (value, expected) => {
    expect(formatDate(value)).toBe(expected);
  });

  it("shows a bare date unchanged in a zone east of UTC too", () => {
    vi.stubEnv("TZ", "Asia/Seoul");
    expect(formatDate("2026-05-16")).toBe("2026-05-16");
    expect(formatDate(new Date(2026, 4, 16, 23, 59))).toBe("2026-05-16");
    expect(formatDate("2025-03-01T20:30:00Z")).toBe("2025-03-02");
  });
});

describe("parseTimestamp", () => {
  it("reads the backend's nine fractional digits and its offset", () => {
    expect(parseTimestamp("2025-03-01T14:05:09.123456789+09:00").toISOString()).toBe(
      "2025-03-01T05:05:09.123Z",
    );
    expect(Number.isNaN(parseTimestamp("not a time").getTime())).toBe(true);
  });
});
