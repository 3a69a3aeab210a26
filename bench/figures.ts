// What the benchmarks print: rounded figures and nearest-rank percentiles.

export const round = (value: number, digits = 2) => Number(value.toFixed(digits));

/** The value below which `share` of the sorted values fall (nearest rank). */
export function percentile(sorted: readonly number[], share: number): number {
  const rank = Math.max(1, Math.ceil(share * sorted.length));
  return sorted[rank - 1] ?? Number.NaN;
}

/** The median, the 95th percentile and the largest of the timings, rounded. */
export function spread(times: readonly number[]) {
  const sorted = [...times].sort((a, b) => a - b);
  return {
    median_ms: round(percentile(sorted, 0.5)),
    p95_ms: round(percentile(sorted, 0.95)),
    max_ms: round(sorted.at(-1) ?? Number.NaN),
  };
}
