// The example a parent would start from records exactly the time asked for, as a valid WAV file.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { after, test } from 'node:test';

import { scratchDir, simBinary, steadyEvents } from './support/helpers.mjs';

const scratch = scratchDir();
after(() => scratch.remove());
const example = fileURLToPath(new URL('../examples/record-wav.mjs', import.meta.url));

test('record-wav writes the seconds asked for, then ends', async () => {
  const out = path.join(scratch.dir, 'out.wav');
  const args = scratch.scenario({ events: steadyEvents(1000, 240, 2) });
  const { stdout } = await promisify(execFile)(
    process.execPath,
    [example, out, '0.5', simBinary(), ...args],
    { timeout: 20_000 },
  );
  assert.match(stdout, /0\.50 s written/);

  const wav = readFileSync(out);
  assert.equal(wav.toString('latin1', 0, 4), 'RIFF');
  assert.equal(wav.readUInt32LE(4), wav.length - 8);
  assert.equal(wav.readUInt16LE(22), 1); // mono
  assert.equal(wav.readUInt32LE(24), 24000);
  assert.equal(wav.readUInt32LE(40), 24000); // 0.5 s of 16-bit samples
  assert.equal(wav.length, 44 + 24000);
});
