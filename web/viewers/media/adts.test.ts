import { describe, expect, it } from 'vitest';
import { ADTS_SAMPLE_RATES, NO_ADTS_FRAME, isAdtsStream, moovSize, remuxAdtsToM4a, scanAdtsFrames } from './adts';
import { adtsFrame, adtsStream, payloadOf } from './fixtures/makeAdts';

interface Box {
  type: string;
  start: number;
  size: number;
  children: Box[];
}

// Boxes whose payload holds further boxes, after this many bytes of their own fields.
const CONTAINERS: Record<string, number> = { moov: 0, trak: 0, mdia: 0, minf: 0, dinf: 0, stbl: 0, dref: 8, stsd: 8, mp4a: 28 };

function readBoxes(bytes: Uint8Array, start: number, end: number): Box[] {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const out: Box[] = [];
  let p = start;
  while (p < end) {
    const size = view.getUint32(p);
    const type = String.fromCharCode(...bytes.subarray(p + 4, p + 8));
    expect(size).toBeGreaterThanOrEqual(8);
    expect(p + size).toBeLessThanOrEqual(end);
    const skip = CONTAINERS[type];
    out.push({ type, start: p, size, children: skip === undefined ? [] : readBoxes(bytes, p + 8 + skip, p + size) });
    p += size;
  }
  return out;
}

function find(boxes: Box[], path: string): Box {
  const [head, ...rest] = path.split('/');
  const box = boxes.find((b) => b.type === head);
  if (!box) throw new Error(`no ${head}`);
  return rest.length ? find(box.children, rest.join('/')) : box;
}

const u32 = (bytes: Uint8Array, at: number) => new DataView(bytes.buffer, bytes.byteOffset).getUint32(at);
const hex = (bytes: Uint8Array) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join(' ');

/** The payload of the decoder-specific descriptor (AudioSpecificConfig) and the mp4a sample-rate field. */
function codecFields(m4a: Uint8Array) {
  const boxes = readBoxes(m4a, 0, m4a.length);
  const mp4a = find(boxes, 'moov/trak/mdia/minf/stbl/stsd/mp4a');
  const esds = find(boxes, 'moov/trak/mdia/minf/stbl/stsd/mp4a/esds');
  const tag5 = m4a.indexOf(0x05, esds.start + 12 + 2 + 3 + 2 + 13);
  return {
    channels: new DataView(m4a.buffer).getUint16(mp4a.start + 8 + 16),
    rateField: hex(m4a.subarray(mp4a.start + 8 + 24, mp4a.start + 8 + 28)),
    asc: hex(m4a.subarray(tag5 + 2, tag5 + 4)),
  };
}

describe('isAdtsStream', () => {
  it.each([
    ['MPEG-4, no CRC', [0xff, 0xf1, 0x50, 0x80, 0, 0x1f, 0xfc], true],
    ['MPEG-2, no CRC', [0xff, 0xf9, 0x50, 0x80, 0, 0x1f, 0xfc], true],
    ['MPEG-4 with CRC', [0xff, 0xf0, 0x50, 0x80, 0, 0x1f, 0xfc], true],
    ['index 12 (7350 Hz)', [0xff, 0xf1, 0x70, 0x80, 0, 0x1f, 0xfc], true],
    ['index 13', [0xff, 0xf1, 0x74, 0x80, 0, 0x1f, 0xfc], false],
    ['layer bits set (MP3 sync)', [0xff, 0xfb, 0x90, 0x64, 0, 0, 0], false],
    ['short sync word', [0xff, 0xe1, 0x50, 0x80, 0, 0x1f, 0xfc], false],
    ['six bytes', [0xff, 0xf1, 0x50, 0x80, 0, 0x1f], false],
    ['ID3 tag before the stream', [0x49, 0x44, 0x33, 4, 0, 0, 0, 0xff, 0xf1], false],
  ])('%s', (_name, bytes, expected) => {
    expect(isAdtsStream(Uint8Array.from(bytes))).toBe(expected);
  });
});

describe('scanAdtsFrames', () => {
  it('takes the summary from the first frame and strips 7 or 9 header bytes', () => {
    const frames = [
      adtsFrame({ payload: 100, crc: false }),
      adtsFrame({ payload: 50, crc: true, freqIndex: 3 }),
      adtsFrame({ payload: 1, crc: true }),
    ];
    const data = adtsStream(frames);
    const scan = scanAdtsFrames(data);
    expect(scan).toMatchObject({ objectType: 2, freqIndex: 4, sampleRate: 44100, channels: 2, frameCount: 3 });
    expect(Array.from(scan.frameSize)).toEqual([100, 50, 1]);
    expect(Array.from(scan.frameStart)).toEqual([7, 107 + 9, 107 + 59 + 9]);
    frames.forEach((frame, k) => expect(payloadOf(data, scan, k)).toEqual(frame.subarray(frame.length - scan.frameSize[k])));
  });

  it('does not look for headers inside a payload', () => {
    const trap = new Uint8Array(40).fill(0xaa);
    trap.set(adtsFrame({ payload: 10 }), 5); // a whole valid frame hidden in the payload
    const data = adtsStream([adtsFrame({ payload: trap }), adtsFrame({ payload: 20 })]);
    const scan = scanAdtsFrames(data);
    expect(scan.frameCount).toBe(2);
    expect(payloadOf(data, scan, 0)).toEqual(trap);
  });

  it.each([
    ['garbage between frames', [adtsFrame({ payload: 30 }), Uint8Array.from([0xff, 0xf1, 0x00, 0xff, 0x12]), adtsFrame({ payload: 30 })], 2],
    ['a header whose length is below its header size', [adtsFrame({ payload: 30 }), adtsFrame({ payload: 0, declaredLength: 6 }), adtsFrame({ payload: 30 })], 2],
    ['a truncated last frame', [adtsFrame({ payload: 30 }), adtsFrame({ payload: 30 }), adtsFrame({ payload: 300 }).subarray(0, 200)], 2],
    ['a last frame cut inside its header', [adtsFrame({ payload: 30 }), Uint8Array.from([0xff, 0xf1, 0x50])], 1],
    ['an invalid sampling index', [adtsFrame({ payload: 30 }), adtsFrame({ payload: 30, freqIndex: 15 }), adtsFrame({ payload: 30 })], 2],
  ])('resynchronises after %s', (_name, parts, frames) => {
    const scan = scanAdtsFrames(adtsStream(parts));
    expect(scan.frameCount).toBe(frames);
    expect(Array.from(scan.frameSize)).toEqual(new Array(frames).fill(30));
  });

  it.each([
    ['mono', 1, 1],
    ['stereo', 2, 2],
    ['5.1', 6, 6],
    ['7.1 (configuration 7)', 7, 7],
    ['configuration 0 (layout in the stream)', 0, 0],
  ])('channel configuration: %s', (_name, config, channels) => {
    expect(scanAdtsFrames(adtsFrame({ payload: 8, channels: config })).channels).toBe(channels);
  });
});

describe('remuxAdtsToM4a', () => {
  it('ten frames: moov of 592 bytes, stco pointing at 628, every box of its own size', () => {
    const sizes = [10, 200, 3, 400, 55, 1, 90, 120, 7, 33];
    const frames = sizes.map((payload, k) => adtsFrame({ payload, crc: k % 3 === 0, fill: k }));
    const data = adtsStream(frames);
    const { bytes, info } = remuxAdtsToM4a(data);
    const boxes = readBoxes(bytes, 0, bytes.length);

    expect(boxes.map((b) => b.type)).toEqual(['ftyp', 'moov', 'mdat']);
    const size = (path: string) => find(boxes, path).size;
    const f = 10;
    expect({
      ftyp: size('ftyp'),
      moov: size('moov'),
      mvhd: size('moov/mvhd'),
      trak: size('moov/trak'),
      tkhd: size('moov/trak/tkhd'),
      mdia: size('moov/trak/mdia'),
      mdhd: size('moov/trak/mdia/mdhd'),
      hdlr: size('moov/trak/mdia/hdlr'),
      minf: size('moov/trak/mdia/minf'),
      smhd: size('moov/trak/mdia/minf/smhd'),
      dinf: size('moov/trak/mdia/minf/dinf'),
      url: size('moov/trak/mdia/minf/dinf/dref/url '),
      stbl: size('moov/trak/mdia/minf/stbl'),
      stsd: size('moov/trak/mdia/minf/stbl/stsd'),
      mp4a: size('moov/trak/mdia/minf/stbl/stsd/mp4a'),
      esds: size('moov/trak/mdia/minf/stbl/stsd/mp4a/esds'),
      stts: size('moov/trak/mdia/minf/stbl/stts'),
      stsc: size('moov/trak/mdia/minf/stbl/stsc'),
      stsz: size('moov/trak/mdia/minf/stbl/stsz'),
      stco: size('moov/trak/mdia/minf/stbl/stco'),
    }).toEqual({
      ftyp: 28,
      moov: 592,
      mvhd: 108,
      trak: 436 + 4 * f,
      tkhd: 92,
      mdia: 336 + 4 * f,
      mdhd: 32,
      hdlr: 45,
      minf: 251 + 4 * f,
      smhd: 16,
      dinf: 36,
      url: 12,
      stbl: 191 + 4 * f,
      stsd: 91,
      mp4a: 75,
      esds: 39,
      stts: 24,
      stsc: 28,
      stsz: 20 + 4 * f,
      stco: 20,
    });
    expect(moovSize(f)).toBe(592);

    const stco = find(boxes, 'moov/trak/mdia/minf/stbl/stco');
    expect(u32(bytes, stco.start + 16)).toBe(628);
    const stsz = find(boxes, 'moov/trak/mdia/minf/stbl/stsz');
    expect([u32(bytes, stsz.start + 12), u32(bytes, stsz.start + 16)]).toEqual([0, f]);
    expect(Array.from({ length: f }, (_, k) => u32(bytes, stsz.start + 20 + 4 * k))).toEqual(sizes);
    const stts = find(boxes, 'moov/trak/mdia/minf/stbl/stts');
    expect([u32(bytes, stts.start + 12), u32(bytes, stts.start + 16), u32(bytes, stts.start + 20)]).toEqual([1, f, 1024]);

    const mdat = find(boxes, 'mdat');
    expect(mdat.start + 8).toBe(628);
    const expected = new Uint8Array(sizes.reduce((a, b) => a + b, 0));
    let at = 0;
    frames.forEach((frame, k) => {
      expected.set(frame.subarray(frame.length - sizes[k]), at);
      at += sizes[k];
    });
    expect(bytes.subarray(628)).toEqual(expected);

    expect(hex(bytes.subarray(0, 28))).toBe(
      hex(Uint8Array.from([0, 0, 0, 28, ...'ftypM4A '].map((c) => (typeof c === 'string' ? c.charCodeAt(0) : c)).concat([0, 0, 0, 0, ...Array.from('M4A mp42isom', (c) => c.charCodeAt(0))]))),
    );
    const durations = ['moov/mvhd', 'moov/trak/mdia/mdhd'].map((p) => u32(bytes, find(boxes, p).start + 24));
    expect(durations).toEqual([10240, 10240]);
    expect(u32(bytes, find(boxes, 'moov/trak/tkhd').start + 28)).toBe(10240);
    expect(info).toEqual({ sampleRate: 44100, channels: 2, objectType: 2, frameCount: 10, durationSeconds: 10240 / 44100 });

    // Both bit-rate fields: the whole input over its duration.
    const esds = find(boxes, 'moov/trak/mdia/minf/stbl/stsd/mp4a/esds');
    const rate = Math.round((data.length * 8) / (10240 / 44100));
    expect([u32(bytes, esds.start + 12 + 5 + 7), u32(bytes, esds.start + 12 + 5 + 11)]).toEqual([rate, rate]);
  });

  it('writes the descriptors and fixed fields byte for byte', () => {
    const { bytes } = remuxAdtsToM4a(adtsFrame({ payload: 4, freqIndex: 3, channels: 2 }));
    const boxes = readBoxes(bytes, 0, bytes.length);
    const esds = find(boxes, 'moov/trak/mdia/minf/stbl/stsd/mp4a/esds');
    const rate = Math.round((11 * 8) / (1024 / 48000));
    const r = [rate >>> 24, (rate >>> 16) & 255, (rate >>> 8) & 255, rate & 255];
    expect(Array.from(bytes.subarray(esds.start, esds.start + esds.size))).toEqual([
      0, 0, 0, 39, 0x65, 0x73, 0x64, 0x73, 0, 0, 0, 0,
      3, 25, 0, 1, 0,
      4, 17, 0x40, 0x15, 0x00, 0x18, 0x00, ...r, ...r,
      5, 2, 0x11, 0x90,
      6, 1, 2,
    ]);
    const hdlr = find(boxes, 'moov/trak/mdia/hdlr');
    expect(new TextDecoder().decode(bytes.subarray(hdlr.start + 16, hdlr.start + 20))).toBe('soun');
    expect(new TextDecoder().decode(bytes.subarray(hdlr.start + 32, hdlr.start + 45))).toBe('SoundHandler\0');
    const mdhd = find(boxes, 'moov/trak/mdia/mdhd');
    expect(hex(bytes.subarray(mdhd.start + 28, mdhd.start + 32))).toBe('55 c4 00 00');
    const url = find(boxes, 'moov/trak/mdia/minf/dinf/dref/url ');
    expect(hex(bytes.subarray(url.start + 8, url.start + 12))).toBe('00 00 00 01');
    const tkhd = find(boxes, 'moov/trak/tkhd');
    expect(hex(bytes.subarray(tkhd.start + 8, tkhd.start + 12))).toBe('00 00 00 03');
  });

  it.each(ADTS_SAMPLE_RATES.map((rate, index) => [index, rate]))('sampling index %i (%i Hz)', (index, rate) => {
    const { bytes, info } = remuxAdtsToM4a(adtsStream([adtsFrame({ payload: 12, freqIndex: index }), adtsFrame({ payload: 12, freqIndex: index })]));
    const fields = codecFields(bytes);
    const asc = (2 << 11) | (index << 7) | (2 << 3);
    expect(fields.asc).toBe(hex(Uint8Array.from([asc >> 8, asc & 255])));
    expect(fields.rateField).toBe(hex(Uint8Array.from([(rate >> 8) & 255, rate & 255, 0, 0])));
    const boxes = readBoxes(bytes, 0, bytes.length);
    expect(u32(bytes, find(boxes, 'moov/mvhd').start + 20)).toBe(rate);
    expect(u32(bytes, find(boxes, 'moov/trak/mdia/mdhd').start + 20)).toBe(rate);
    expect(info.sampleRate).toBe(rate);
    expect(info.durationSeconds).toBeCloseTo(2048 / rate, 12);
  });

  it.each([
    ['48 kHz stereo AAC LC', { freqIndex: 3, channels: 2 }, { asc: '11 90', rateField: 'bb 80 00 00', channels: 2 }],
    ['96 kHz keeps the low 16 bits of its rate', { freqIndex: 0, channels: 2 }, { asc: '10 10', rateField: '77 00 00 00', channels: 2 }],
    ['44.1 kHz stereo', { freqIndex: 4, channels: 2 }, { asc: '12 10', rateField: 'ac 44 00 00', channels: 2 }],
    ['mono', { freqIndex: 4, channels: 1 }, { asc: '12 08', rateField: 'ac 44 00 00', channels: 1 }],
    ['5.1', { freqIndex: 3, channels: 6 }, { asc: '11 b0', rateField: 'bb 80 00 00', channels: 6 }],
    ['configuration 0 is written as stereo', { freqIndex: 4, channels: 0 }, { asc: '12 10', rateField: 'ac 44 00 00', channels: 2 }],
    ['HE profile bits (object type 4, LTP)', { freqIndex: 4, channels: 2, profile: 3 }, { asc: '22 10', rateField: 'ac 44 00 00', channels: 2 }],
  ])('%s', (_name, header, expected) => {
    expect(codecFields(remuxAdtsToM4a(adtsFrame({ payload: 16, ...header })).bytes)).toEqual(expected);
  });

  it.each([
    ['garbage behind a valid first header', (() => {
      const junk = new Uint8Array(1000).map((_, i) => (i * 37 + 11) & 0x7f);
      junk.set([0xff, 0xf1, 0x50, 0x80, 0xff, 0xff, 0xfc]); // declares 2047 bytes, more than the file holds
      return junk;
    })()],
    ['an empty file', new Uint8Array(0)],
    ['a single header declaring more than the file', adtsFrame({ payload: 100 }).subarray(0, 60)],
  ])('fails with the no-frame text on %s', (_name, data) => {
    expect(() => remuxAdtsToM4a(data)).toThrow(NO_ADTS_FRAME);
  });
});
