// TIFF through utif2. Loaded the first time a TIFF is opened; the ceilings have
// been checked on the raw directories before this module is fetched.
import * as UTIFModule from 'utif2';
import type { IFD } from 'utif2';
import type { FrameSource, RgbaFrame } from './frameSource';
import { tagNumber, tiffCeilingMessage, type TiffFrameSize } from './tiffScan';

type Utif = typeof UTIFModule;
// A CommonJS module: its functions sit on the default export when bundled.
const UTIF: Utif = ((UTIFModule as unknown as { default?: Utif }).default ?? UTIFModule) as Utif;

/** Maker notes are vendor blobs the viewer never shows; the decoder need not walk them. */
const DECODE_OPTIONS = { parseMN: false, debug: false };
// The published typings leave out the options argument.
const decodeDirectories = UTIF.decode as (buffer: ArrayBuffer, options: typeof DECODE_OPTIONS) => IFD[];

export type DecodedTiff =
  | { kind: 'single'; frame: RgbaFrame }
  | { kind: 'frames'; source: FrameSource; count: number };

export class TiffCeilingError extends Error {
  override name = 'TiffCeilingError';
}

function declaredSize(ifd: IFD): TiffFrameSize {
  return { width: tagNumber(ifd.t256), height: tagNumber(ifd.t257) };
}

/** Decodes one directory to RGBA, then lets go of the decoder's own copy of the pixels. */
function decodeFrame(buffer: ArrayBuffer, ifd: IFD): RgbaFrame {
  UTIF.decodeImage(buffer, ifd);
  try {
    const rgba = UTIF.toRGBA8(ifd);
    const width = ifd.width;
    const height = ifd.height;
    if (!(width > 0 && height > 0) || rgba.length !== width * height * 4) throw new Error('TIFF frame without pixels');
    return { kind: 'rgba', width, height, rgba };
  } finally {
    delete (ifd as Partial<IFD>).data;
  }
}

/**
 * The directories of a TIFF as one picture (a single frame) or as a frame source
 * for the multi-frame viewer. Throws `TiffCeilingError` for a ceiling.
 */
export function decodeTiff(buffer: ArrayBuffer): DecodedTiff {
  const ifds = decodeDirectories(buffer, DECODE_OPTIONS);
  const sizes = ifds.map(declaredSize);
  const refused = tiffCeilingMessage(ifds.length, sizes);
  if (refused) throw new TiffCeilingError(refused);
  if (ifds.length === 1) return { kind: 'single', frame: decodeFrame(buffer, ifds[0]) };
  const source: FrameSource = {
    count: ifds.length,
    getFrameSize: (i) => sizes[i] ?? { width: 0, height: 0 },
    renderFrame: async (i, signal) => {
      if (signal.aborted) throw new DOMException('superseded', 'AbortError');
      const ifd = ifds[i];
      if (!ifd) throw new Error(`no frame ${i}`);
      return decodeFrame(buffer, ifd);
    },
  };
  return { kind: 'frames', source, count: ifds.length };
}
