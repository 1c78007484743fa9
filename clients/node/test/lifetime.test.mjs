// How a capture ends: stop() while streaming, a helper that does not go on its own, abort
// signals before and after "ready", a reader that leaves early, and a parent that is killed.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, test } from 'node:test';

import { startCapture } from '../src/index.js';
import {
  childrenOf,
  childWith,
  isRunning,
  fileScratch,
  simBinary,
  steadyEvents,
  waitUntilEnded,
} from './support/helpers.mjs';

const sim = simBinary();
const scratch = fileScratch();
const fixture = (name) => fileURLToPath(new URL(`./fixtures/${name}`, import.meta.url));

// Audio for several seconds, in small chunks: a capture that is still streaming when stopped.
const streaming = () => scratch.scenario({ events: steadyEvents(1000, 240, 5) });

afterEach(() => {
  assert.deepEqual(childrenOf(), [], 'a helper was left running');
});

describe('stop()', () => {
  test('while streaming: the helper exits on its own and the stream ends', async () => {
    const capture = await startCapture({ helperPath: sim, args: streaming() });
    let received = 0;
    let stopped;
    for await (const chunk of capture) {
      received += chunk.length / 2;
      assert.equal(capture.samplesRead, received);
      if (received >= 2400 && !stopped) stopped = capture.stop();
    }
    assert.deepEqual(await stopped, { code: 0, signal: null });
    assert.equal(capture.samplesRead, received);
    // Called again, and after the end: the same answer at once.
    assert.deepEqual(await capture.stop(), { code: 0, signal: null });
  });

  test('kills a helper that does not end within the bound, and the stream just ends', async () => {
    const capture = await startCapture({ helperPath: fixture('ignores-stdin.sh') });
    const ended = once(capture.stream, 'end');
    capture.stream.resume();
    assert.deepEqual(await capture.stop({ timeoutMs: 200 }), { code: null, signal: 'SIGKILL' });
    await ended;
  });

  test('a reader that leaves its loop early stops the helper', async () => {
    const args = streaming();
    const capture = await startCapture({ helperPath: sim, args });
    const helper = childWith(args[0]);
    for await (const chunk of capture) {
      assert.ok(chunk.length > 0);
      break;
    }
    assert.ok(await waitUntilEnded(helper, 5000), 'the helper still runs');
    assert.deepEqual(await capture.stop(), { code: 0, signal: null });
  });
});

describe('an abort signal', () => {
  test('already aborted: the start rejects with its reason and starts nothing', async () => {
    const reason = new Error('not now');
    await assert.rejects(
      startCapture({ helperPath: sim, args: streaming(), signal: AbortSignal.abort(reason) }),
      (error) => error === reason,
    );
    assert.deepEqual(childrenOf(), []);
  });

  test('during start-up: rejects with an AbortError once the helper is gone', async () => {
    const args = streaming();
    const controller = new AbortController();
    const started = startCapture({ helperPath: sim, args, signal: controller.signal });
    // The helper runs, and no "ready" can have been read yet: this is the middle of the start.
    const helper = childWith(args[0]);
    controller.abort();
    await assert.rejects(started, { name: 'AbortError' });
    assert.ok(!isRunning(helper), 'the helper outlived the rejected start');
  });

  test('after "ready": stops the capture', async () => {
    const controller = new AbortController();
    const capture = await startCapture({
      helperPath: sim,
      args: streaming(),
      signal: controller.signal,
    });
    const ended = once(capture.stream, 'end');
    capture.stream.resume();
    controller.abort();
    await ended;
    assert.deepEqual(await capture.stop(), { code: 0, signal: null });
  });
});

test('a parent that is killed takes its helper with it', async () => {
  const args = streaming();
  const parent = spawn(process.execPath, [fixture('capture-and-wait.mjs'), sim, ...args], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const [line] = await once(parent.stdout, 'data');
  assert.equal(line.toString(), 'ready\n');
  const helper = childWith(args[0], parent.pid);

  parent.kill('SIGKILL');
  await once(parent, 'exit');
  assert.ok(await waitUntilEnded(helper, 5000), 'the helper outlived its parent');
});
