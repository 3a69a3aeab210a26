// What the benchmarks print: rounded figures and nearest-rank percentiles.

export const round = (value: number, digits = 2) => Number(value.toFixed(digits));

/** The value below which `share` of the sorted values fall (nearest rank). */
export function percentile(sorted: readonly number[], share: number): number {
  const rank = Math.max(1, Math.ceil(share * sorted.length));
  return sorted[rank - 1] ?? Number.NaN;
}
