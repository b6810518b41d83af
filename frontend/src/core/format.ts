// Formatters shared by every page. All return text and never throw.

const numberFormat = new Intl.NumberFormat("ko-KR", { maximumFractionDigits: 3 });

/** A number, or a text that reads as one; NaN for everything else. */
function toNumber(value: unknown): number {
  if (typeof value === "number") return value;
  if (typeof value === "string" && value.trim() !== "") return Number(value);
  return Number.NaN;
}

/** 1234567 → "1,234,567"; absent or not a number → "0". */
export function formatNumber(value: unknown): string {
  const n = toNumber(value);
  if (!Number.isFinite(n)) return "0";
  return numberFormat.format(n);
}

/** 50000 → "50,000원". */
export function formatWon(value: unknown): string {
  return formatNumber(value) + "원";
}

/**
 * Korean phone layout from the digits: 11 → 3-4-4; 10 starting "02" → 2-4-4; other 10 → 3-3-4;
 * 9 starting "02" → 2-3-4. Any other count gives the value back as it was passed; empty → "-".
 */
export function formatPhone(value: unknown): string {
  if (value === null || value === undefined || value === "") return "-";
  const text = String(value);
  const d = text.replace(/[^0-9]/g, "");
  if (d.length === 11) return `${d.slice(0, 3)}-${d.slice(3, 7)}-${d.slice(7)}`;
  if (d.length === 10 && d.startsWith("02")) return `${d.slice(0, 2)}-${d.slice(2, 6)}-${d.slice(6)}`;
  if (d.length === 10) return `${d.slice(0, 3)}-${d.slice(3, 6)}-${d.slice(6)}`;
  if (d.length === 9 && d.startsWith("02")) return `${d.slice(0, 2)}-${d.slice(2, 5)}-${d.slice(5)}`;
  return text;
}

const GROUP_NAMES = ["", "만", "억", "조"];

/**
 * Spells an amount in Korean groups of four digits: 12500000 → "1,250만원",
 * 1230045600 → "12억 3,004만 5,600원", -120000 → "-12만원", 0 → "0원".
 * Absent, empty or not a number → "". Amounts of 10^16 and above have no group name left
 * and are written as plain won.
 */
export function formatKoreanAmount(value: unknown): string {
  const n = toNumber(value);
  if (!Number.isFinite(n)) return "";
  if (n === 0) return "0원";
  let rest = Math.abs(n);
  if (rest >= 1e16) return formatWon(n);
  const parts: string[] = [];
  for (let i = 0; rest > 0 && i < GROUP_NAMES.length; i++) {
    const group = i === 0 ? rest % 10000 : Math.floor(rest) % 10000;
    if (group !== 0) parts.unshift(formatNumber(group) + GROUP_NAMES[i]);
    rest = Math.floor(rest / 10000);
  }
  return (n < 0 ? "-" : "") + parts.join(" ") + "원";
}

const DATE_ONLY = /^\d{4}-\d{2}-\d{2}$/;

function pad2(n: number): string {
  return String(n).padStart(2, "0");
}

/**
 * Reads a timestamp text into a Date (invalid when it does not parse). The backend writes up
 * to nine fractional digits of the second; they are cut to milliseconds first, since not
 * every JavaScript engine accepts more than three.
 */
export function parseTimestamp(text: string): Date {
  return new Date(text.replace(/(T\d{2}:\d{2}:\d{2}\.\d{3})\d+/, "$1"));
}

/**
 * A date (or timestamp) as YYYY-MM-DD in local time; empty → "-"; a value that is not a
 * date is returned unchanged. A bare YYYY-MM-DD already is the local calendar day and is
 * kept as it is: reading it as UTC midnight would show the day before west of UTC.
 */
export function formatDate(value: unknown): string {
  if (value === null || value === undefined || value === "") return "-";
  if (typeof value === "string" && DATE_ONLY.test(value)) return value;
  let date: Date;
  if (value instanceof Date) date = value;
  else if (typeof value === "string") date = parseTimestamp(value);
  else if (typeof value === "number") date = new Date(value);
  else return String(value);
  if (Number.isNaN(date.getTime())) return String(value);
  return `${date.getFullYear()}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`;
}
