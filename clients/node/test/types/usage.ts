// Compiled (never run) by the test command: the declarations describe the API the way a
// TypeScript parent uses it, and reject what the package does not accept.
import {
  CaptureError,
  HelperExitError,
  HelperNotFoundError,
  PermissionError,
  SAMPLE_RATE,
  startCapture,
  type Capture,
  type HelperExit,
} from 'system-audio-capture';

export async function usage(signal: AbortSignal): Promise<void> {
  const bytes = await startCapture({ helperPath: '/opt/helper', args: ['x'], signal });
  const asBuffer: Buffer = (await bytes[Symbol.asyncIterator]().next()).value;
  const count: number = bytes.samplesRead / SAMPLE_RATE;
  bytes.stream.pipe(process.stdout);
  bytes.on('error', (error) => {
    if (error instanceof CaptureError) console.log(error.description);
    if (error instanceof PermissionError) console.log(error.description);
    if (error instanceof HelperExitError) console.log(error.code, error.signal, error.stderr);
  });
  const exit: HelperExit = await bytes.stop({ timeoutMs: 500 });
  const ended: HelperExit = await bytes.closed;
  await bytes[Symbol.asyncDispose]();

  const ints = await startCapture({ format: 'int16' });
  for await (const chunk of ints) {
    const samples: Int16Array = chunk;
    console.log(samples.length);
  }
  const floats: Capture<Float32Array> = await startCapture({ format: 'float32' });
  for await (const chunk of floats) {
    // @ts-expect-error a float capture gives no Int16Array
    const wrong: Int16Array = chunk;
    console.log(wrong);
  }

  try {
    await startCapture();
  } catch (error) {
    if (error instanceof HelperNotFoundError) console.log(error.helperPath);
  }
  console.log(asBuffer, count, exit.code, ended.signal);

  // The error classes, constructed as their declarations say.
  const errors: Error[] = [
    new PermissionError(),
    new CaptureError('busy'),
    new HelperNotFoundError('/opt/helper', new Error('ENOENT')),
    new HelperExitError(null, 'SIGKILL', ''),
  ];
  console.log(errors);
  // @ts-expect-error a HelperExitError says how the helper ended
  console.log(new HelperExitError());

  // @ts-expect-error no such format
  await startCapture({ format: 'int24' });
  // @ts-expect-error args are strings
  await startCapture({ args: [1] });
}
