// Where the helper is found when the parent does not say: the binary shipped with the package (its
// bin folder), otherwise the first one on PATH.
import { accessSync, constants } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const HELPER_NAME =
  process.platform === 'win32' ? 'system-audio-capture.exe' : 'system-audio-capture';

const packageDir = path.dirname(path.dirname(fileURLToPath(import.meta.url)));

/** The helper that ships inside this package: `<package>/bin/system-audio-capture`. */
export function bundledHelperPath() {
  return outsideAsar(path.join(packageDir, 'bin', HELPER_NAME));
}

/**
 * The helper that `startCapture` runs when no `helperPath` is given: the bundled one if it is
 * there and executable, otherwise the bare name, which the system looks up on PATH.
 */
export function defaultHelperPath() {
  const bundled = bundledHelperPath();
  try {
    accessSync(bundled, constants.X_OK);
    return bundled;
  } catch {
    return HELPER_NAME;
  }
}

// Electron reads an app's files from its asar archive, but the system can only execute a file
// that exists on disk: electron-builder's asarUnpack (and similar) put it in app.asar.unpacked.
function outsideAsar(file) {
  const archive = `${path.sep}app.asar${path.sep}`;
  return file.includes(archive)
    ? file.replace(archive, `${path.sep}app.asar.unpacked${path.sep}`)
    : file;
}
