// How many bytes per second the package's stream layer carries, against reading the same helper's
// standard output directly: the layer's overhead, measured on a helper that writes as fast as the
// machine allows (zeros, in 64 KiB blocks, after "ready").
//
//   node bench/throughput.mjs [MEBIBYTES] [RUNS]
import { spawn } from 'node:child_process';

import { startCapture } from '../src/index.js';

const mebibytes = Number(process.argv[2] ?? 256);
const runs = Number(process.argv[3] ?? 3);
const bytes = mebibytes * 1024 * 1024;
const producer = [
  '/bin/sh',
  ['-c', `echo ready >&2; exec dd if=/dev/zero bs=64k count=${bytes / 65536} status=none`],
];

async function direct() {
  const child = spawn(producer[0], producer[1], { stdio: ['pipe', 'pipe', 'ignore'] });
  let total = 0;
  for await (const chunk of child.stdout) total += chunk.length;
  child.stdin.destroy();
  return total;
}

function throughCapture(format) {
  return async () => {
    const capture = await startCapture({ helperPath: producer[0], args: producer[1], format });
    let total = 0;
    for await (const chunk of capture) total += chunk.byteLength;
    await capture.stop();
    // Float samples take twice the bytes: count what came from the helper.
    return format === 'float32' ? total / 2 : total;
  };
}

// The ways are measured in turn, run after run, so that a change in the machine's load falls on
// all of them alike.
const ways = [
  ['pipe, read directly', direct],
  ...['buffer', 'int16', 'float32'].map((format) => [
    `startCapture ${format}`,
    throughCapture(format),
  ]),
];
const rates = ways.map(() => []);
for (let i = 0; i < runs; i++) {
  for (const [w, [name, read]] of ways.entries()) {
    const start = process.hrtime.bigint();
    const total = await read();
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    if (total !== bytes) throw new Error(`${name}: read ${total} of ${bytes} bytes`);
    rates[w].push(total / seconds);
  }
}
for (const [w, [name]] of ways.entries()) {
  const sorted = rates[w].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  console.log(
    `${name.padEnd(22)} ${(median / 1e6).toFixed(0).padStart(6)} MB/s  ` +
      `(${(median / 48000).toFixed(0)} x real time; median of ${runs} x ${mebibytes} MiB)`,
  );
}
