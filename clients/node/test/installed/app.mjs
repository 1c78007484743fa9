// An application that uses the installed packages as a user's would, with nothing set: it says
// which helper it runs, records until told to go on and two seconds more, then stops and saves
// the audio. (No top-level await: the same source is bundled to CommonJS too.)
//
//   node app.mjs OUT.pcm
import { writeFileSync } from 'node:fs';
import { createInterface } from 'node:readline';

import { defaultHelperPath, SAMPLE_RATE, startCapture } from 'system-audio-capture';

async function main(out) {
  const capture = await startCapture();
  const chunks = [];
  capture.on('data', (chunk) => chunks.push(chunk));
  console.log(JSON.stringify({ helper: defaultHelperPath() }));
  // A line on standard input: the player plays.
  const lines = createInterface({ input: process.stdin });
  await new Promise((go) => lines.once('line', go));
  lines.close();
  const until = capture.samplesRead + 2 * SAMPLE_RATE;
  while (capture.samplesRead < until) await new Promise((done) => setTimeout(done, 20));
  const exit = await capture.stop();
  writeFileSync(out, Buffer.concat(chunks));
  // Nothing is left to keep this process: it ends here.
  console.log(JSON.stringify({ exit, samples: capture.samplesRead }));
}

void main(process.argv[2]);
