// Every way a capture can fail, one class each, so that a parent can tell "ask the user for
// permission" from "the helper is missing" from "the system refused" with instanceof.

/** The helper may not capture: permission is missing (exit code 2). */
export class PermissionError extends Error {
  constructor(description = 'permission') {
    super('The helper is not allowed to capture the system audio (permission is missing)');
    this.name = 'PermissionError';
    /** The text of the helper's error line. */
    this.description = description;
  }
}

/** The capture could not start, or it stopped (exit code 3); the description is the system's. */
export class CaptureError extends Error {
  constructor(description = '') {
    super(description ? `The capture failed: ${description}` : 'The capture failed');
    this.name = 'CaptureError';
    /** The helper's own description of the failure, unaltered (may be empty or span lines). */
    this.description = description;
  }
}

/** The helper could not be started: it does not exist, or it is not executable. */
export class HelperNotFoundError extends Error {
  constructor(helperPath, cause, searched) {
    const where = searched ? ` (looked in ${searched})` : '';
    super(
      `The capture helper could not be started: ${helperPath}${where}: ${cause.code ?? cause}`,
      {
        cause,
      },
    );
    this.name = 'HelperNotFoundError';
    this.helperPath = helperPath;
  }
}

/** The helper ended in a way its contract does not describe: another code, or a signal. */
export class HelperExitError extends Error {
  constructor(code, signal, stderr) {
    const how = signal ? `was killed by ${signal}` : `exited with code ${code}`;
    const said = stderr.trim() ? `: ${stderr.trim()}` : '';
    super(`The capture helper ${how}${said}`);
    this.name = 'HelperExitError';
    /** The exit code, or null when a signal ended it. */
    this.code = code;
    /** The signal's name, or null when it exited. */
    this.signal = signal;
    /** What the helper wrote to its standard error. */
    this.stderr = stderr;
  }
}
