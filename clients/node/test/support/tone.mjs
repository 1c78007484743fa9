// A test sound that a real player can play, and how strongly a captured stretch holds one tone.
import { writeFileSync } from 'node:fs';

const WAV_RATE = 48000; // the private session's sink rate: the player needs no resampling

/** Writes a stereo 16-bit WAV file of a sine tone at `amplitude` (relative to full scale). */
export function writeToneWav(file, { frequency, seconds, amplitude }) {
  const frames = Math.round(seconds * WAV_RATE);
  const data = Buffer.alloc(frames * 4);
  for (let i = 0; i < frames; i++) {
    const value = Math.round(
      amplitude * 32767 * Math.sin((2 * Math.PI * frequency * i) / WAV_RATE),
    );
    data.writeInt16LE(value, i * 4);
    data.writeInt16LE(value, i * 4 + 2);
  }
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20); // PCM
  header.writeUInt16LE(2, 22);
  header.writeUInt32LE(WAV_RATE, 24);
  header.writeUInt32LE(WAV_RATE * 4, 28);
  header.writeUInt16LE(4, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(data.length, 40);
  writeFileSync(file, Buffer.concat([header, data]));
}

/** The amplitude (relative to full scale) of one frequency in PCM16 samples at `rate`. */
export function toneAmplitude(samples, frequency, rate) {
  let re = 0;
  let im = 0;
  for (let i = 0; i < samples.length; i++) {
    const phase = (2 * Math.PI * frequency * i) / rate;
    re += samples[i] * Math.cos(phase);
    im -= samples[i] * Math.sin(phase);
  }
  return (2 * Math.hypot(re, im)) / samples.length / 32768;
}
