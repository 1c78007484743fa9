// The real product in a private PipeWire session: a player that any application could be is
// heard at the level it plays, and stop() ends the capture by closing its standard input.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { accessSync, constants } from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';

import { SAMPLE_RATE, startCapture } from '../src/index.js';
import { productBinary, repoRoot, scratchDir } from './support/helpers.mjs';
import { toneAmplitude, writeToneWav } from './support/tone.mjs';

const sessionScript = path.join(repoRoot, 'scripts', 'pipewire-session.sh');
const scratch = scratchDir();
after(() => scratch.remove());

function onPath(name) {
  return (process.env.PATH ?? '').split(path.delimiter).some((dir) => {
    try {
      accessSync(path.join(dir, name), constants.X_OK);
      return true;
    } catch {
      return false;
    }
  });
}

// Where the test must run (CI) it fails rather than skips.
const skip =
  !onPath('pipewire') && process.env.SAC_REQUIRE_PIPEWIRE !== '1' && 'PipeWire is not installed';

const TONE = { frequency: 440, seconds: 6, amplitude: 0.5 };
// What the package must show is that the player is heard through it, whole samples in order: a
// dropout of the loaded machine may cost a little level, a torn or misread stream costs it all.
const LEVEL_TOLERANCE_DB = 3;
const decibels = (ratio) => 20 * Math.log10(ratio);

// This process's environment becomes the session's, so the helper it spawns connects there.
function enterSession(dir) {
  const text = execFileSync('bash', [
    '-c',
    'eval "$("$0" env "$1")" && env -0',
    sessionScript,
    dir,
  ]);
  const env = Object.fromEntries(
    text
      .toString()
      .split('\0')
      .filter(Boolean)
      .map((entry) => [entry.slice(0, entry.indexOf('=')), entry.slice(entry.indexOf('=') + 1)]),
  );
  for (const key of Object.keys(process.env)) if (!(key in env)) delete process.env[key];
  Object.assign(process.env, env);
}

test(
  'a real player is heard, and stop() ends the helper on its own',
  { skip, timeout: 60_000 },
  async (t) => {
    const session = path.join(scratch.dir, 'session');
    const tone = path.join(scratch.dir, 'tone.wav');
    writeToneWav(tone, TONE);
    const originalEnv = { ...process.env };
    execFileSync('bash', [sessionScript, 'start', session], { stdio: 'inherit' });
    let capture;
    try {
      enterSession(session);
      const startedAt = performance.now();
      capture = await startCapture({ helperPath: productBinary() });
      const readyMs = performance.now() - startedAt;

      const chunks = [];
      capture.on('data', (chunk) => chunks.push(chunk));
      execFileSync('bash', [sessionScript, 'play', session, tone]);
      // Two seconds of audio after the player started, by the stream's own clock.
      const heardUntil = capture.samplesRead + 2 * SAMPLE_RATE;
      while (capture.samplesRead < heardUntil) await new Promise((done) => setTimeout(done, 20));

      const stopAt = performance.now();
      const exit = await capture.stop();
      const stopMs = performance.now() - stopAt;
      t.diagnostic(`start to ready ${readyMs.toFixed(1)} ms, stop to exit ${stopMs.toFixed(1)} ms`);
      assert.deepEqual(exit, { code: 0, signal: null }, 'the helper had to be killed');

      const pcm = Buffer.concat(chunks);
      const last = new Int16Array(pcm.buffer, pcm.byteOffset, pcm.length / 2).subarray(
        heardUntil - SAMPLE_RATE,
        heardUntil,
      );
      const level = toneAmplitude(last, TONE.frequency, SAMPLE_RATE);
      t.diagnostic(
        `${TONE.frequency} Hz heard at ${decibels(level / TONE.amplitude).toFixed(2)} dB`,
      );
      assert.ok(
        Math.abs(decibels(level / TONE.amplitude)) < LEVEL_TOLERANCE_DB,
        `the tone was heard at amplitude ${level}`,
      );
    } finally {
      await capture?.stop();
      execFileSync('bash', [sessionScript, 'stop', session], { stdio: 'inherit' });
      process.env = originalEnv;
    }
  },
);
