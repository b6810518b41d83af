const UNITS = ["B", "KB", "MB", "GB"];

/** 512 → "512 B", 1536 → "1.5 KB", 3500000 → "3.3 MB"; 0 or absent → "0 B"; GB is the largest unit. */
export function formatSize(bytes: number | null | undefined): string {
  if (!bytes || !Number.isFinite(bytes) || bytes <= 0) return "0 B";
  const i = Math.min(Math.max(Math.floor(Math.log(bytes) / Math.log(1024)), 0), UNITS.length - 1);
  const value = bytes / 1024 ** i;
  return `${i === 0 ? value.toFixed(0) : value.toFixed(1)} ${UNITS[i]}`;
}
