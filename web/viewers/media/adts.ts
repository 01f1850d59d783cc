// Raw AAC in ADTS framing, repackaged without re-encoding as an MP4 audio file
// (M4A) that the web view's audio element plays reliably. Pure functions only.

/** Sampling frequencies by ADTS index (ISO/IEC 14496-3). */
export const ADTS_SAMPLE_RATES: readonly number[] = [
  96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350,
];

export const NO_ADTS_FRAME = '未找到有效的 ADTS 数据帧，无法转封装为 M4A';

const SAMPLES_PER_FRAME = 1024;
const MAX_FREQ_INDEX = 12;

/** What the first valid frame says about the stream, and where every frame's payload lies. */
export interface AdtsStream {
  objectType: number;
  freqIndex: number;
  sampleRate: number;
  channels: number;
  frameCount: number;
  /** Payload (header and CRC removed) of frame k: `data.subarray(frameStart[k], frameStart[k] + frameSize[k])`. */
  frameStart: Uint32Array;
  frameSize: Uint32Array;
}

export interface M4aInfo {
  sampleRate: number;
  channels: number;
  objectType: number;
  frameCount: number;
  durationSeconds: number;
}

export interface M4aResult {
  bytes: Uint8Array<ArrayBuffer>;
  info: M4aInfo;
}

function isSync(data: Uint8Array, p: number): boolean {
  return data[p] === 0xff && (data[p + 1] & 0xf6) === 0xf0;
}

/** True when the bytes begin with an ADTS header; a stream behind a tag is not recognised. */
export function isAdtsStream(data: Uint8Array): boolean {
  return data.length >= 7 && isSync(data, 0) && ((data[2] >> 2) & 0x0f) <= MAX_FREQ_INDEX;
}

/** One frame per valid header; anything else is skipped a byte at a time until the next valid header. */
export function scanAdtsFrames(data: Uint8Array): AdtsStream {
  // Every frame has at least 8 bytes, so this bound never has to grow.
  let capacity = Math.min(1024, Math.max(1, data.length >> 3));
  let starts = new Uint32Array(capacity);
  let sizes = new Uint32Array(capacity);
  let count = 0;
  let objectType = 0;
  let freqIndex = 0;
  let channels = 0;

  let p = 0;
  while (p + 7 <= data.length) {
    if (!isSync(data, p)) {
      p += 1;
      continue;
    }
    const index = (data[p + 2] >> 2) & 0x0f;
    const frameLength = ((data[p + 3] & 3) << 11) | (data[p + 4] << 3) | ((data[p + 5] >> 5) & 7);
    const headerLength = (data[p + 1] & 1) === 1 ? 7 : 9;
    if (index > MAX_FREQ_INDEX || frameLength < headerLength || p + frameLength > data.length) {
      p += 1;
      continue;
    }
    if (count === 0) {
      objectType = ((data[p + 2] >> 6) & 3) + 1;
      freqIndex = index;
      channels = ((data[p + 2] & 1) << 2) | ((data[p + 3] >> 6) & 3);
    }
    if (count === capacity) {
      capacity *= 2;
      const grownStarts = new Uint32Array(capacity);
      grownStarts.set(starts);
      starts = grownStarts;
      const grownSizes = new Uint32Array(capacity);
      grownSizes.set(sizes);
      sizes = grownSizes;
    }
    starts[count] = p + headerLength;
    sizes[count] = frameLength - headerLength;
    count += 1;
    p += frameLength;
  }

  return {
    objectType,
    freqIndex,
    sampleRate: count > 0 ? ADTS_SAMPLE_RATES[freqIndex] : 0,
    channels,
    frameCount: count,
    frameStart: starts.subarray(0, count),
    frameSize: sizes.subarray(0, count),
  };
}

/** Big-endian box writer over a buffer sized in advance. */
class BoxWriter {
  readonly bytes: Uint8Array<ArrayBuffer>;
  private readonly view: DataView;
  at = 0;

  constructor(size: number) {
    this.bytes = new Uint8Array(size);
    this.view = new DataView(this.bytes.buffer);
  }

  u8(v: number): void {
    this.view.setUint8(this.at, v);
    this.at += 1;
  }

  u16(v: number): void {
    this.view.setUint16(this.at, v);
    this.at += 2;
  }

  u24(v: number): void {
    this.u8((v >>> 16) & 0xff);
    this.u16(v & 0xffff);
  }

  u32(v: number): void {
    this.view.setUint32(this.at, v >>> 0);
    this.at += 4;
  }

  zeros(n: number): void {
    this.at += n;
  }

  ascii(text: string): void {
    for (let i = 0; i < text.length; i++) this.u8(text.charCodeAt(i));
  }

  /** A box: size and type, then the body; the size is patched once the body is written. */
  box(type: string, body: () => void): void {
    const start = this.at;
    this.zeros(4);
    this.ascii(type);
    body();
    this.view.setUint32(start, this.at - start);
  }

  fullBox(type: string, version: number, flags: number, body: () => void): void {
    this.box(type, () => {
      this.u8(version);
      this.u24(flags);
      body();
    });
  }

  /** An MPEG-4 descriptor: tag, expandable length, payload. */
  descriptor(tag: number, payloadLength: number, body: () => void): void {
    this.u8(tag);
    const digits: number[] = [];
    let rest = payloadLength;
    do {
      digits.unshift(rest & 0x7f);
      rest >>>= 7;
    } while (rest > 0);
    digits.forEach((d, i) => this.u8(i < digits.length - 1 ? d | 0x80 : d));
    const start = this.at;
    body();
    if (this.at - start !== payloadLength) throw new Error(`descriptor ${tag}: ${this.at - start} != ${payloadLength}`);
  }

  unityMatrix(): void {
    for (const v of [0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000]) this.u32(v);
  }
}

const FTYP_SIZE = 28;
const MDAT_HEADER = 8;
// Decoder configuration: 13 fixed bytes, then the decoder-specific descriptor (tag, length, 2 bytes).
const ESDS_DECODER_CONFIG = 13 + 4;
// ES descriptor: ES ID and flags, the decoder configuration with its tag and length, the SL descriptor.
const ESDS_ES_PAYLOAD = 3 + 2 + ESDS_DECODER_CONFIG + 3;

/** `moov` for the summary; `chunkOffset` is where the first payload byte will lie. */
function writeMoov(
  w: BoxWriter,
  s: { n: number; c: number; duration: number; bitRate: number; asc: number; sizes: Uint32Array },
  chunkOffset: number,
): void {
  const f = s.sizes.length;
  w.box('moov', () => {
    w.fullBox('mvhd', 0, 0, () => {
      w.u32(0);
      w.u32(0);
      w.u32(s.n);
      w.u32(s.duration);
      w.u32(0x00010000);
      w.u16(0x0100);
      w.zeros(2 + 8);
      w.unityMatrix();
      w.zeros(24);
      w.u32(2);
    });
    w.box('trak', () => {
      w.fullBox('tkhd', 0, 3, () => {
        w.u32(0);
        w.u32(0);
        w.u32(1);
        w.zeros(4);
        w.u32(s.duration);
        w.zeros(8);
        w.u16(0);
        w.u16(0);
        w.u16(0x0100);
        w.zeros(2);
        w.unityMatrix();
        w.u32(0);
        w.u32(0);
      });
      w.box('mdia', () => {
        w.fullBox('mdhd', 0, 0, () => {
          w.u32(0);
          w.u32(0);
          w.u32(s.n);
          w.u32(s.duration);
          w.u16(0x55c4);
          w.u16(0);
        });
        w.fullBox('hdlr', 0, 0, () => {
          w.u32(0);
          w.ascii('soun');
          w.zeros(12);
          w.ascii('SoundHandler');
          w.u8(0);
        });
        w.box('minf', () => {
          w.fullBox('smhd', 0, 0, () => {
            w.u16(0);
            w.u16(0);
          });
          w.box('dinf', () => {
            w.fullBox('dref', 0, 0, () => {
              w.u32(1);
              w.fullBox('url ', 0, 1, () => undefined);
            });
          });
          w.box('stbl', () => {
            w.fullBox('stsd', 0, 0, () => {
              w.u32(1);
              w.box('mp4a', () => {
                w.zeros(6);
                w.u16(1);
                w.u16(0);
                w.u16(0);
                w.u32(0);
                w.u16(s.c);
                w.u16(16);
                w.u16(0);
                w.u16(0);
                w.u32(s.n * 65536);
                w.fullBox('esds', 0, 0, () => {
                  w.descriptor(3, ESDS_ES_PAYLOAD, () => {
                    w.u16(1);
                    w.u8(0);
                    w.descriptor(4, ESDS_DECODER_CONFIG, () => {
                      w.u8(0x40);
                      w.u8(0x15);
                      w.u24(6144);
                      w.u32(s.bitRate);
                      w.u32(s.bitRate);
                      w.descriptor(5, 2, () => w.u16(s.asc));
                    });
                    w.descriptor(6, 1, () => w.u8(0x02));
                  });
                });
              });
            });
            w.fullBox('stts', 0, 0, () => {
              w.u32(1);
              w.u32(f);
              w.u32(SAMPLES_PER_FRAME);
            });
            w.fullBox('stsc', 0, 0, () => {
              w.u32(1);
              w.u32(1);
              w.u32(f);
              w.u32(1);
            });
            w.fullBox('stsz', 0, 0, () => {
              w.u32(0);
              w.u32(f);
              for (let k = 0; k < f; k++) w.u32(s.sizes[k]);
            });
            w.fullBox('stco', 0, 0, () => {
              w.u32(1);
              w.u32(chunkOffset);
            });
          });
        });
      });
    });
  });
}

/** `moov` is 552 bytes plus 4 per frame (one `stsz` entry each). */
export function moovSize(frameCount: number): number {
  return 552 + 4 * frameCount;
}

/** Repackages an ADTS stream as M4A; the payloads are copied once, nothing is decoded. */
export function remuxAdtsToM4a(data: Uint8Array): M4aResult {
  const scan = scanAdtsFrames(data);
  const f = scan.frameCount;
  if (f === 0) throw new Error(NO_ADTS_FRAME);

  const n = scan.sampleRate || 44100;
  const c = scan.channels || 2;
  const a = scan.objectType || 2;
  const duration = f * SAMPLES_PER_FRAME;
  const bitRate = Math.max(1, Math.round((data.length * 8) / (duration / n)));
  const asc = (a << 11) | (scan.freqIndex << 7) | ((c & 0x0f) << 3);
  let payload = 0;
  for (let k = 0; k < f; k++) payload += scan.frameSize[k];

  const summary = { n, c, duration, bitRate, asc, sizes: scan.frameSize };
  // First pass learns the size of `moov`, the second writes the real chunk offset.
  const probe = new BoxWriter(moovSize(f));
  writeMoov(probe, summary, 0);
  const moovBytes = probe.at;
  const chunkOffset = FTYP_SIZE + moovBytes + MDAT_HEADER;

  const w = new BoxWriter(chunkOffset + payload);
  w.box('ftyp', () => {
    w.ascii('M4A ');
    w.u32(0);
    w.ascii('M4A ');
    w.ascii('mp42');
    w.ascii('isom');
  });
  writeMoov(w, summary, chunkOffset);
  w.u32(MDAT_HEADER + payload);
  w.ascii('mdat');
  let at = w.at;
  for (let k = 0; k < f; k++) {
    const start = scan.frameStart[k];
    const size = scan.frameSize[k];
    w.bytes.set(data.subarray(start, start + size), at);
    at += size;
  }

  return {
    bytes: w.bytes,
    info: { sampleRate: n, channels: c, objectType: a, frameCount: f, durationSeconds: duration / n },
  };
}
