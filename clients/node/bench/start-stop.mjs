// Time from startCapture() to "ready", and from stop() to the helper's exit, over several runs.
//
//   node bench/start-stop.mjs RUNS HELPER [ARGS...]
//
// The real product needs a PipeWire session; a private one, from the repository's root:
//   scripts/pipewire-session.sh start /tmp/sac-bench
//   eval "$(scripts/pipewire-session.sh env /tmp/sac-bench)"
//   node clients/node/bench/start-stop.mjs 20 build/default/src/system-audio-capture
//   scripts/pipewire-session.sh stop /tmp/sac-bench
import { setTimeout as sleep } from 'node:timers/promises';

import { startCapture } from '../src/index.js';

const [runsText, helperPath, ...args] = process.argv.slice(2);
const runs = Number(runsText);
if (!(runs > 0) || !helperPath) {
  console.error('usage: node bench/start-stop.mjs RUNS HELPER [ARGS...]');
  process.exit(64);
}

const milliseconds = (from) => Number(process.hrtime.bigint() - from) / 1e6;
const toReady = [];
const toExit = [];
for (let i = 0; i < runs; i++) {
  let at = process.hrtime.bigint();
  const capture = await startCapture({ helperPath, args });
  toReady.push(milliseconds(at));
  capture.stream.resume();
  await sleep(200); // capturing, as a parent would be when it stops
  at = process.hrtime.bigint();
  const exit = await capture.stop();
  toExit.push(milliseconds(at));
  if (exit.code !== 0) throw new Error(`the helper ended with ${JSON.stringify(exit)}`);
}

function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `median ${at(0.5).toFixed(1)} ms, p90 ${at(0.9).toFixed(1)} ms, max ${at(1).toFixed(1)} ms`;
}
console.log(`${runs} runs of ${helperPath}`);
console.log(`start to ready: ${summary(toReady)}`);
console.log(`stop to exit:   ${summary(toExit)}`);
