// Records the computer's audio output to a WAV file.
//
//   node examples/record-wav.mjs OUT.wav [SECONDS] [HELPER [HELPER_ARGS...]]
//
// SECONDS defaults to 5; Ctrl-C ends the recording early and still leaves a valid file. HELPER
// defaults to the package's own lookup ($SYSTEM_AUDIO_CAPTURE_HELPER, then the platform
// package).
import { open } from 'node:fs/promises';

import { SAMPLE_RATE, startCapture } from 'system-audio-capture';

const [file, seconds = '5', helperPath, ...args] = process.argv.slice(2);
if (!file || !(Number(seconds) > 0)) {
  console.error('usage: node record-wav.mjs OUT.wav [SECONDS] [HELPER [HELPER_ARGS...]]');
  process.exit(64);
}
const wanted = Math.round(Number(seconds) * SAMPLE_RATE) * 2; // bytes

const controller = new AbortController();
process.once('SIGINT', () => controller.abort());

const out = await open(file, 'w');
await out.write(wavHeader(0)); // the sizes are filled in at the end
let written = 0;
try {
  const capture = await startCapture({ helperPath, args, signal: controller.signal });
  // The stream is continuous at 24000 samples per second: a count of bytes is a duration.
  for await (const chunk of capture) {
    const part = chunk.subarray(0, wanted - written);
    await out.write(part);
    written += part.length;
    if (written === wanted) break; // leaving the loop stops the helper
  }
} catch (error) {
  if (error.name !== 'AbortError') {
    console.error(`record-wav: ${error.message}`);
    process.exitCode = 1;
  }
} finally {
  await out.write(wavHeader(written), 0, 44, 0);
  await out.close();
}
console.log(`record-wav: ${(written / 2 / SAMPLE_RATE).toFixed(2)} s written to ${file}`);

// A 44-byte header for mono 16-bit PCM at 24000 Hz with `dataBytes` of samples.
function wavHeader(dataBytes) {
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + dataBytes, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16); // size of the format block
  header.writeUInt16LE(1, 20); // integer PCM
  header.writeUInt16LE(1, 22); // mono
  header.writeUInt32LE(SAMPLE_RATE, 24);
  header.writeUInt32LE(SAMPLE_RATE * 2, 28); // bytes per second
  header.writeUInt16LE(2, 32); // bytes per frame
  header.writeUInt16LE(16, 34); // bits per sample
  header.write('data', 36);
  header.writeUInt32LE(dataBytes, 40);
  return header;
}
