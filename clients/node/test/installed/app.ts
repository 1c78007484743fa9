// app.mjs in TypeScript, strict, compiled to CommonJS: the package's CommonJS entry and its
// declarations, as a TypeScript application takes them.
import { writeFileSync } from 'node:fs';
import { createInterface } from 'node:readline';

import {
  defaultHelperPath,
  SAMPLE_RATE,
  startCapture,
  type HelperExit,
} from 'system-audio-capture';

async function main(out: string): Promise<void> {
  const capture = await startCapture();
  const chunks: Buffer[] = [];
  capture.on('data', (chunk: Buffer) => chunks.push(chunk));
  console.log(JSON.stringify({ helper: defaultHelperPath() }));
  const lines = createInterface({ input: process.stdin });
  await new Promise((go) => lines.once('line', go));
  lines.close();
  const until = capture.samplesRead + 2 * SAMPLE_RATE;
  while (capture.samplesRead < until) await new Promise((done) => setTimeout(done, 20));
  const exit: HelperExit = await capture.stop();
  writeFileSync(out, Buffer.concat(chunks));
  console.log(JSON.stringify({ exit, samples: capture.samplesRead }));
}

void main(process.argv[2]);
