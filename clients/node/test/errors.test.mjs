// Every way a start fails and every failure after "ready", each as its own error type.
import assert from 'node:assert/strict';
import { once } from 'node:events';
import path from 'node:path';
import { Writable } from 'node:stream';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import {
  CaptureError,
  HelperExitError,
  HelperNotFoundError,
  PermissionError,
  startCapture,
} from '../src/index.js';
import {
  childWith,
  childrenOf,
  concatBytes,
  floatBuffer,
  LET_READY_GO_FIRST,
  fileScratch,
  simBinary,
  steadyEvents,
  waitUntilEnded,
  waitUntilNoChildWith,
} from './support/helpers.mjs';

const sim = simBinary();
const scratch = fileScratch();
const fixture = (name) => fileURLToPath(new URL(`./fixtures/${name}`, import.meta.url));

afterEach(() => {
  assert.deepEqual(childrenOf(), [], 'a helper was left running');
});

describe('a start that fails', () => {
  const cases = [
    {
      name: 'permission missing',
      scenario: { permission: [false] },
      type: PermissionError,
      fields: { description: 'permission' },
    },
    {
      name: 'the capture failed, in the system\u2019s words',
      scenario: { content: { error: 'The content query failed.' } },
      type: CaptureError,
      fields: { description: 'The content query failed.' },
    },
    {
      name: 'no output device',
      scenario: { content: { displays: [], applications: [] } },
      type: CaptureError,
      fields: { description: 'No display is available to capture audio from.' },
    },
    {
      name: 'a description over several lines, unaltered',
      scenario: { startCapture: { error: 'first line\nsecond line\n' } },
      type: CaptureError,
      fields: { description: 'first line\nsecond line\n' },
    },
    {
      name: 'an empty description',
      scenario: { startCapture: { error: '' } },
      type: CaptureError,
      fields: { description: '' },
    },
  ];
  for (const { name, scenario, type, fields } of cases) {
    test(name, async () => {
      const error = await startCapture({ helperPath: sim, args: scratch.scenario(scenario) }).then(
        () => assert.fail('the start succeeded'),
        (e) => e,
      );
      assert.ok(error instanceof type, `${error}`);
      for (const [key, value] of Object.entries(fields)) assert.equal(error[key], value);
    });
  }

  test('an exit the contract does not know, with what the helper wrote', async () => {
    // A malformed scenario ends the simulated helper with its own code, 64.
    const error = await startCapture({ helperPath: sim, args: scratch.scenario([]) }).catch(
      (e) => e,
    );
    assert.ok(error instanceof HelperExitError, `${error}`);
    assert.equal(error.code, 64);
    assert.equal(error.signal, null);
    assert.match(error.stderr, /^system-audio-capture-sim: .*expected an object/);
  });

  test('a helper killed by a signal before "ready"', async () => {
    const error = await startCapture({ helperPath: fixture('kills-itself.sh') }).catch((e) => e);
    assert.ok(error instanceof HelperExitError, `${error}`);
    assert.equal(error.code, null);
    assert.equal(error.signal, 'SIGKILL');
    assert.equal(error.stderr, 'about to die\n');
  });

  const notRunnable = [
    { name: 'no file at the path', helperPath: () => path.join(scratch.dir, 'missing') },
    { name: 'a file that is not executable', helperPath: () => scratch.file('plain', 'x', 0o644) },
    { name: 'a folder', helperPath: () => scratch.dir },
  ];
  for (const { name, helperPath } of notRunnable) {
    test(`helper not found: ${name}`, async () => {
      const file = helperPath();
      const error = await startCapture({ helperPath: file }).catch((e) => e);
      assert.ok(error instanceof HelperNotFoundError, `${error}`);
      assert.equal(error.helperPath, file);
    });
  }
});

describe('a failure after "ready"', () => {
  // Listens the way a parent that pipes the stream somewhere would: data and error events.
  function collectUntilClosed(capture) {
    return new Promise((resolve) => {
      const chunks = [];
      const errors = [];
      capture.on('data', (chunk) => chunks.push(chunk));
      capture.on('error', (error) => errors.push(error));
      capture.on('close', () => resolve({ bytes: concatBytes(chunks), errors }));
    });
  }

  test('is one error event with the description, after the audio captured before it', async () => {
    const args = scratch.scenario({
      events: [
        LET_READY_GO_FIRST,
        floatBuffer([0.5, -0.5, 0.25]),
        { stop: 'The stream stopped.\nFor good.' },
      ],
    });
    const capture = await startCapture({ helperPath: sim, args });
    // A reader that comes late: the helper has ended before anything is read.
    assert.ok(await waitUntilNoChildWith(args[0], 5000));
    await sleep(100);
    const { bytes, errors } = await collectUntilClosed(capture);
    assert.equal(errors.length, 1);
    assert.ok(errors[0] instanceof CaptureError, `${errors[0]}`);
    assert.equal(errors[0].description, 'The stream stopped.\nFor good.');
    assert.equal(bytes.length, 3 * 2);
  });

  test('a helper killed while streaming is one HelperExitError event', async () => {
    const args = scratch.scenario({ events: steadyEvents(400, 240, 5) });
    const capture = await startCapture({ helperPath: sim, args });
    const collected = collectUntilClosed(capture);
    process.kill(childWith(args[0]), 'SIGKILL');
    const { bytes, errors } = await collected;
    assert.equal(errors.length, 1);
    assert.ok(errors[0] instanceof HelperExitError, `${errors[0]}`);
    assert.equal(errors[0].signal, 'SIGKILL');
    assert.equal(errors[0].code, null);
    assert.equal(bytes.length % 2, 0);
  });
});

describe('closed', () => {
  const failures = [
    {
      name: 'the capture stops, in the system\u2019s words',
      events: [LET_READY_GO_FIRST, floatBuffer([0.5, -0.5]), { stop: 'The stream stopped.' }],
      type: CaptureError,
    },
    {
      name: 'the helper is killed',
      events: steadyEvents(400, 240, 5),
      kill: true,
      type: HelperExitError,
    },
  ];
  for (const { name, events, kill, type } of failures) {
    test(`${name}: rejects, and a parent that only pipes and awaits it meets no error event`, async () => {
      const args = scratch.scenario({ events });
      const capture = await startCapture({ helperPath: sim, args });
      let written = 0;
      const sink = new Writable({
        write(chunk, _encoding, done) {
          written += chunk.length;
          done();
        },
      });
      capture.stream.pipe(sink);
      const closing = assert.rejects(capture.closed, type);
      if (kill) {
        // Killed while audio flows: once some has come through.
        for (const deadline = Date.now() + 5000; written === 0 && Date.now() < deadline; ) {
          await sleep(10);
        }
        process.kill(childWith(args[0]), 'SIGKILL');
      }
      await closing;
      // The stream still ends with the failure, after its audio; with no listener of its own
      // that would be an uncaught exception, which fails this test.
      if (!capture.stream.closed) await once(capture.stream, 'close');
      assert.ok(capture.stream.errored instanceof type, `${capture.stream.errored}`);
      assert.ok(written > 0);
    });
  }
});

test('each error class takes the arguments its declaration gives', () => {
  const cause = Object.assign(new Error('no such file'), { code: 'ENOENT' });
  const cases = [
    [new PermissionError(), { name: 'PermissionError', description: 'permission' }],
    [new CaptureError('busy'), { name: 'CaptureError', description: 'busy' }],
    [new CaptureError(), { name: 'CaptureError', description: '' }],
    [new HelperNotFoundError('/x', cause), { name: 'HelperNotFoundError', helperPath: '/x' }],
    [
      new HelperExitError(null, 'SIGTERM', 'bye\n'),
      { name: 'HelperExitError', code: null, signal: 'SIGTERM', stderr: 'bye\n' },
    ],
  ];
  for (const [error, fields] of cases) {
    assert.ok(error instanceof Error);
    for (const [key, value] of Object.entries(fields)) assert.equal(error[key], value, key);
    assert.ok(error.message.length > 0);
  }
  assert.match(new HelperNotFoundError('/x', cause).message, /\/x: ENOENT/);
});
