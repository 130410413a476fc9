// Link-quality estimator: moving averages of latency and throughput fed by the request layer and the
// reachability probe. The prefetch planner reads it and pauses while the link reads weak.

export const LINK_SAMPLE_WEIGHT = 0.3;
export const LINK_MIN_SAMPLES = 2;
export const LINK_MIN_THROUGHPUT = 50 * 1024;
export const LINK_MAX_LATENCY_MS = 1500;
export const LINK_RECOVERY_READINGS = 2;
/**
 * Answers shorter than this measure the round trip, not the transfer: a 300-character answer that takes
 * 10 ms reads as 30,000 characters per second on any link. Only longer answers feed the throughput
 * average (all of them feed the latency), or every link that serves small answers would read weak.
 */
export const LINK_THROUGHPUT_MIN_CHARS = 16_384;
/**
 * A throughput average with no new sample for this long is forgotten, and the link reads on its latency
 * (which the reachability probe keeps current). While the link reads weak the prefetch planner fetches
 * nothing, and with the user idle it is the only source of long answers: without this, one slow answer
 * would keep the planner paused for good.
 */
export const LINK_THROUGHPUT_STALE_MS = 120_000;

interface LinkState {
  latency: number | null;
  throughput: number | null;
  throughputAt: number;
  samples: number;
  weak: boolean;
  goodReadings: number;
}

const link: LinkState = { latency: null, throughput: null, throughputAt: 0, samples: 0, weak: false, goodReadings: 0 };

function avg(old: number | null, x: number): number {
  return old === null ? x : LINK_SAMPLE_WEIGHT * x + (1 - LINK_SAMPLE_WEIGHT) * old;
}

/** One successful answer: its text length (characters) and the time it took. */
export function recordTransferSample(length: number, elapsedMs: number): void {
  if (!Number.isFinite(length) || !Number.isFinite(elapsedMs) || elapsedMs <= 0) return;
  link.latency = avg(link.latency, elapsedMs);
  if (length >= LINK_THROUGHPUT_MIN_CHARS) {
    link.throughput = avg(currentThroughput(), (length / elapsedMs) * 1000);
    link.throughputAt = Date.now();
  }
  link.samples += 1;
}

/** One successful reachability probe and its round-trip time. */
export function recordLatencySample(elapsedMs: number): void {
  if (!Number.isFinite(elapsedMs) || elapsedMs <= 0) return;
  link.latency = avg(link.latency, elapsedMs);
  link.samples += 1;
}

function currentThroughput(): number | null {
  if (link.throughput !== null && Date.now() - link.throughputAt > LINK_THROUGHPUT_STALE_MS) link.throughput = null;
  return link.throughput;
}

function hintsSayWeak(): boolean {
  if (typeof navigator === "undefined") return false;
  const connection = (navigator as Navigator & { connection?: { effectiveType?: string; saveData?: boolean } })
    .connection;
  if (!connection) return false;
  if (connection.saveData === true) return true;
  return (
    connection.effectiveType === "slow-2g" || connection.effectiveType === "2g" || connection.effectiveType === "3g"
  );
}

function samplesSayWeak(): boolean {
  if (link.samples < LINK_MIN_SAMPLES) return false;
  if (link.latency !== null && link.latency > LINK_MAX_LATENCY_MS) return true;
  const throughput = currentThroughput();
  return throughput !== null && throughput < LINK_MIN_THROUGHPUT;
}

/** Each call is one reading; a weak link needs consecutive good readings before it reads good again. */
export function linkQuality(): "good" | "weak" {
  const weakNow = hintsSayWeak() || samplesSayWeak();
  if (weakNow) {
    link.weak = true;
    link.goodReadings = 0;
    return "weak";
  }
  if (link.weak) {
    link.goodReadings += 1;
    if (link.goodReadings < LINK_RECOVERY_READINGS) return "weak";
    link.weak = false;
    link.goodReadings = 0;
  }
  return "good";
}

export function resetLinkQualityForTests(): void {
  Object.assign(link, { latency: null, throughput: null, throughputAt: 0, samples: 0, weak: false, goodReadings: 0 });
}
