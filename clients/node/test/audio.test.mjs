// The audio through the package, against the simulated platform: the exact bytes the helper
// wrote, whole samples in every format, and a reader that does not read holding the helper back.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { CaptureError, startCapture } from '../src/index.js';
import {
  concatBytes,
  floatBuffer,
  childWith,
  isRunning,
  LET_READY_GO_FIRST,
  readAll,
  fileScratch,
  simBinary,
  steadyEvents,
  testSignal,
} from './support/helpers.mjs';

const sim = simBinary();
const scratch = fileScratch();

const oddChunksRelay = fileURLToPath(new URL('./fixtures/odd-chunks.mjs', import.meta.url));

// The helper's standard output read straight from a pipe, until the scenario's stop ends it.
function helperOutput(args) {
  return new Promise((resolve, reject) => {
    const child = spawn(sim, args, { stdio: ['pipe', 'pipe', 'ignore'] });
    const chunks = [];
    child.stdout.on('data', (chunk) => chunks.push(chunk));
    child.on('error', reject);
    child.on('close', (code) => {
      child.stdin.destroy();
      resolve({ code, bytes: Buffer.concat(chunks) });
    });
  });
}

describe('audio', () => {
  // Three buffers of odd sample counts, then the end of the script.
  const SAMPLES = 3 * 333;
  const args = scratch.scenario({
    events: [
      LET_READY_GO_FIRST,
      floatBuffer(testSignal(333, 1)),
      floatBuffer(testSignal(333, 2)),
      { sleepMs: 20 },
      floatBuffer(testSignal(333, 3)),
      { stop: 'end of script' },
    ],
  });

  const expectedChunks = {
    buffer: (pcm) => pcm,
    int16: (pcm) => pcm, // the same bytes: the host is little-endian
    float32: (pcm) => {
      const samples = new Int16Array(pcm.buffer.slice(pcm.byteOffset, pcm.byteOffset + pcm.length));
      return Buffer.from(Float32Array.from(samples, (sample) => sample / 32768).buffer);
    },
  };

  for (const format of ['buffer', 'int16', 'float32']) {
    test(`odd-sized pieces come out as whole samples, exactly the helper's (${format})`, async () => {
      const direct = await helperOutput(args);
      assert.equal(direct.code, 3);
      assert.equal(direct.bytes.length, SAMPLES * 2);

      const capture = await startCapture({
        helperPath: process.execPath,
        args: [oddChunksRelay, sim, ...args],
        format,
      });
      const { chunks, failure } = await readAll(capture);

      assert.ok(failure instanceof CaptureError, `failure: ${failure}`);
      assert.equal(failure.description, 'end of script');
      const type = { buffer: Buffer, int16: Int16Array, float32: Float32Array }[format];
      for (const chunk of chunks) {
        assert.ok(chunk instanceof type);
        assert.equal(chunk.byteLength % (format === 'float32' ? 4 : 2), 0);
      }
      assert.ok(chunks.length > 3, `only ${chunks.length} chunks: the pieces were not split`);
      assert.deepEqual(concatBytes(chunks), expectedChunks[format](direct.bytes));
      assert.equal(capture.samplesRead, SAMPLES);
    });
  }

  test('float samples span −1…1', async () => {
    const capture = await startCapture({
      helperPath: sim,
      args: scratch.scenario({
        events: [LET_READY_GO_FIRST, floatBuffer([-1, 0, 1]), { stop: 'done' }],
      }),
      format: 'float32',
    });
    const { chunks } = await readAll(capture);
    const floats = Float32Array.from(chunks.flatMap((chunk) => [...chunk]));
    assert.deepEqual([...floats], [-1, 0, 32767 / 32768]);
  });

  test('a reader that does not read holds the helper back, and nothing is lost', async () => {
    // 320 KiB of audio: far more than the stream and the pipe hold, within what the helper keeps
    // for a slow reader (the scripted platform delivers it all at once).
    const BUFFERS = 20;
    const FRAMES = 8192;
    const args = scratch.scenario({
      events: [LET_READY_GO_FIRST, ...steadyEvents(BUFFERS, FRAMES, 0), { stop: 'done' }],
    });
    const capture = await startCapture({ helperPath: sim, args });
    const helper = childWith(args[0]);

    await sleep(400);
    const held = capture.stream.readableLength;
    assert.ok(
      held <= capture.stream.readableHighWaterMark + 64 * 1024,
      `the stream holds ${held} bytes`,
    );
    assert.ok(isRunning(helper), 'the helper wrote everything without being read');
    assert.ok(held > 0);
    assert.equal(capture.samplesRead, 0, 'samples waiting in the stream count as read');

    const { chunks, failure } = await readAll(capture);
    assert.equal(failure?.description, 'done');
    assert.equal(concatBytes(chunks).length, BUFFERS * FRAMES * 2);
    assert.equal(capture.samplesRead, BUFFERS * FRAMES);
  });
});
