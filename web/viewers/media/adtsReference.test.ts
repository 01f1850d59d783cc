// @vitest-environment node
// The remux checked by an independent reader: ffprobe must accept the M4A we write with the
// figures it reports for the ADTS input, and ffmpeg must give back the very same payloads.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { remuxAdtsToM4a, scanAdtsFrames } from './adts';

const corpusAudio = resolve(process.env.VELARIX_CORPUS ?? resolve(__dirname, '../../../../shared/corpus'), 'audio');
const corpusAac = existsSync(corpusAudio)
  ? readdirSync(corpusAudio)
      .filter((name) => name.toLowerCase().endsWith('.aac'))
      .map((name) => join(corpusAudio, name))
  : [];
const haveFfmpeg = ['ffmpeg', 'ffprobe'].every((tool) => spawnSync(tool, ['-version']).status === 0);

const scratch = mkdtempSync(join(tmpdir(), 'velarix-adts-'));
afterAll(() => rmSync(scratch, { recursive: true, force: true }));

interface Probe {
  sampleRate: number;
  channels: number;
  duration: number;
  packets: number;
}

// The duration is read off the packets: for a bare ADTS stream ffprobe's header figure is only a
// bit-rate estimate, while its packet timestamps are exact.
function probe(path: string): Probe {
  const out = execFileSync(
    'ffprobe',
    ['-v', 'error', '-select_streams', 'a:0', '-show_entries', 'stream=sample_rate,channels:packet=pts_time,duration_time', '-of', 'json', path],
    { encoding: 'utf8', maxBuffer: 1 << 28 },
  );
  const json = JSON.parse(out) as { streams: Array<Record<string, string | number>>; packets: Array<Record<string, string>> };
  const s = json.streams[0];
  const last = json.packets[json.packets.length - 1];
  return {
    sampleRate: Number(s.sample_rate),
    channels: Number(s.channels),
    duration: Number(last.pts_time) + Number(last.duration_time),
    packets: json.packets.length,
  };
}

function payloads(data: Uint8Array): Uint8Array[] {
  const scan = scanAdtsFrames(data);
  return Array.from(scan.frameStart, (start, k) => data.subarray(start, start + scan.frameSize[k]));
}

function checkRemux(input: string): void {
  const adts = new Uint8Array(readFileSync(input));
  const { bytes, info } = remuxAdtsToM4a(adts);
  const ours = join(scratch, 'ours.m4a');
  writeFileSync(ours, bytes);

  const ref = probe(input);
  const got = probe(ours);
  expect({ sampleRate: got.sampleRate, channels: got.channels, packets: got.packets }).toEqual({
    sampleRate: ref.sampleRate,
    channels: ref.channels,
    packets: ref.packets,
  });
  expect(info.frameCount).toBe(ref.packets);
  expect(Math.abs(got.duration - ref.duration)).toBeLessThanOrEqual(1024 / ref.sampleRate + 1e-6);

  const back = execFileSync('ffmpeg', ['-v', 'error', '-i', ours, '-c', 'copy', '-f', 'adts', '-'], { maxBuffer: 1 << 30 });
  const expected = payloads(adts);
  const returned = payloads(new Uint8Array(back));
  expect(returned.length).toBe(expected.length);
  returned.forEach((payload, k) => {
    if (Buffer.compare(payload, expected[k]) !== 0) throw new Error(`payload ${k} differs`);
  });
}

describe.skipIf(corpusAac.length === 0 || !haveFfmpeg)('remux of the corpus ADTS files (skipped when the corpus holds no .aac)', () => {
  it.each(corpusAac)('%s', (path) => checkRemux(path), 120_000);
});

describe.skipIf(!haveFfmpeg)('remux of streams encoded by ffmpeg', () => {
  it.each([
    [48000, 6, 'LC 5.1', ['-c:a', 'aac', '-b:a', '192k']],
    [44100, 2, 'LC stereo', ['-c:a', 'aac', '-b:a', '128k']],
    [8000, 1, 'LC mono', ['-c:a', 'aac', '-b:a', '16k']],
    [96000, 2, 'LC stereo, 96 kHz', ['-c:a', 'aac', '-b:a', '256k']],
    [22050, 1, 'LC mono, MPEG-2 headers', ['-c:a', 'aac', '-b:a', '32k', '-write_mpeg2', '1']],
  ])('%i Hz, %i channels (%s)', (rate, channels, _name, codec) => {
    const input = join(scratch, `in-${rate}-${channels}.aac`);
    execFileSync('ffmpeg', [
      '-v', 'error', '-y', '-f', 'lavfi', '-i', `sine=frequency=440:duration=2.3:sample_rate=${rate}`,
      '-ac', String(channels), ...codec, '-f', 'adts', input,
    ]);
    checkRemux(input);
  }, 60_000);
});
