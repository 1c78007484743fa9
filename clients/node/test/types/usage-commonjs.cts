// Compiled (never run) by the test command: the declarations of the CommonJS entry, as a
// TypeScript application that compiles to CommonJS takes them.
import capture = require('system-audio-capture');

export async function usage(): Promise<void> {
  const ints = await capture.startCapture({ format: 'int16' });
  for await (const chunk of ints) {
    const samples: Int16Array = chunk;
    console.log(samples.length);
  }
  const exit: capture.HelperExit = await ints.closed;
  try {
    await capture.startCapture();
  } catch (error) {
    if (error instanceof capture.HelperNotFoundError) console.log(error.helperPath, exit.code);
  }
  // @ts-expect-error no such format
  await capture.startCapture({ format: 'int24' });
}
