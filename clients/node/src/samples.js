// Whole 16-bit samples out of a byte stream that a pipe hands over in arbitrary pieces, and the
// chunk types a parent can ask for.
import { endianness } from 'node:os';

export const SAMPLE_RATE = 24000;
export const BYTES_PER_SAMPLE = 2;
export const FORMATS = Object.freeze(['buffer', 'int16', 'float32']);

const littleEndianHost = endianness() === 'LE';

/**
 * Cuts chunks at sample boundaries: an odd byte at the end of one chunk is held back and put in
 * front of the next, so no sample is ever torn in two.
 */
export class SampleAligner {
  #carry = null;

  /** @param {Buffer} chunk @returns {Buffer} an even number of bytes (possibly none) */
  take(chunk) {
    if (this.#carry !== null) {
      chunk = Buffer.concat([this.#carry, chunk]);
      this.#carry = null;
    }
    if (chunk.length % BYTES_PER_SAMPLE !== 0) {
      // A copy: the rest of the chunk may go to the parent, which may keep or change it.
      this.#carry = Buffer.from(chunk.subarray(chunk.length - 1));
      chunk = chunk.subarray(0, chunk.length - 1);
    }
    return chunk;
  }
}

/** Converts an even-sized chunk of little-endian PCM16 into what `format` names. */
export function converterFor(format) {
  switch (format) {
    case 'buffer':
      return (bytes) => bytes;
    case 'int16':
      return toInt16;
    case 'float32':
      return toFloat32;
    default:
      throw new TypeError(`format must be one of ${FORMATS.join(', ')}; got ${String(format)}`);
  }
}

function toInt16(bytes) {
  // A typed array needs its start aligned to its element size, and the host's byte order.
  if (bytes.byteOffset % BYTES_PER_SAMPLE !== 0 || !littleEndianHost) {
    const copy = Buffer.alloc(bytes.length); // its own memory, which starts aligned
    bytes.copy(copy);
    bytes = copy;
    if (!littleEndianHost) bytes.swap16();
  }
  return new Int16Array(bytes.buffer, bytes.byteOffset, bytes.length / BYTES_PER_SAMPLE);
}

function toFloat32(bytes) {
  const samples = toInt16(bytes);
  const floats = new Float32Array(samples.length);
  for (let i = 0; i < samples.length; i++) floats[i] = samples[i] / 32768;
  return floats;
}
