// An OFD file is a ZIP of XML parts and resources. Parts are found by path
// through the ZIP's central directory and inflated one at a time, capped on the
// bytes they produce; nothing outside the package can be named.
import { entryReadable, extractDirectoryEntry, readZipDirectory, type DirectoryEntry } from '../common/zipDirectory';
import { ViewerError } from '../common/viewerError';

/** Largest XML part we parse: a page or resource list beyond this is not a document anyone wrote by hand or tool. */
export const MAX_XML_PART_BYTES = 64 * 1024 * 1024;
/** Largest embedded image, font or seal. */
export const MAX_RESOURCE_BYTES = 64 * 1024 * 1024;

export const OFD_NOT_A_PACKAGE = '无法读取此 OFD 文件（压缩包结构已损坏）。';
export const OFD_BAD_PART_NAME = '此 OFD 文件的部件路径不合法（指向文档包以外）。';
export const OFD_PART_TOO_LARGE = '此 OFD 文件的某个部件过大，已停止解析。';

/** A failure of the document itself, shown to the person as it is. */
export class OfdError extends ViewerError {
  override name = 'OfdError';
}

/**
 * The normalised path of `ref` seen from the folder of `base` (a part path).
 * A leading "/" means the package root; "." and empty segments are dropped; a
 * ".." that would climb above the root is refused.
 */
export function resolvePart(base: string, ref: string): string {
  const cleaned = ref.trim().replace(/\\/g, '/');
  const segments = cleaned.startsWith('/') ? [] : base.split('/').slice(0, -1);
  for (const segment of cleaned.split('/')) {
    if (segment === '' || segment === '.') continue;
    if (segment === '..') {
      if (segments.length === 0) throw new OfdError(OFD_BAD_PART_NAME);
      segments.pop();
      continue;
    }
    segments.push(segment);
  }
  return segments.join('/');
}

export class OfdPackage {
  private readonly byPath = new Map<string, DirectoryEntry>();
  private readonly byLowerPath = new Map<string, DirectoryEntry>();

  private constructor(private readonly bytes: Uint8Array, entries: DirectoryEntry[]) {
    for (const entry of entries) {
      if (entry.dir) continue;
      const path = entry.path.replace(/\\/g, '/').replace(/^\/+/, '');
      // A stored name that climbs ("../x") names nothing inside the package.
      if (path.split('/').includes('..')) continue;
      this.byPath.set(path, entry);
      const lower = path.toLowerCase();
      if (!this.byLowerPath.has(lower)) this.byLowerPath.set(lower, entry);
    }
  }

  static open(bytes: Uint8Array): OfdPackage {
    const entries = readZipDirectory(bytes);
    if (entries === null) throw new OfdError(OFD_NOT_A_PACKAGE);
    return new OfdPackage(bytes, entries);
  }

  get paths(): string[] {
    return [...this.byPath.keys()];
  }

  /** The entry at `path`, matched exactly, else ignoring case (writers disagree on "Tpls" and "TPLS"). */
  entry(path: string): DirectoryEntry | null {
    return this.byPath.get(path) ?? this.byLowerPath.get(path.toLowerCase()) ?? null;
  }

  has(path: string): boolean {
    return this.entry(path) !== null;
  }

  /** The bytes of one part; null when the package has no such part or cannot give it. */
  async read(path: string, cap = MAX_RESOURCE_BYTES): Promise<Uint8Array | null> {
    const entry = this.entry(path);
    if (!entry || !entryReadable(entry)) return null;
    if (entry.size > cap) throw new OfdError(OFD_PART_TOO_LARGE);
    try {
      return await extractDirectoryEntry(this.bytes, entry, cap);
    } catch (error) {
      // A part that inflates past its cap is a bomb, not damage.
      if (error instanceof Error && error.message.includes('上限')) throw new OfdError(OFD_PART_TOO_LARGE);
      return null;
    }
  }

  /** One XML part as text, decoded by its declaration (UTF-8 unless it names another encoding). */
  async text(path: string): Promise<string | null> {
    const bytes = await this.read(path, MAX_XML_PART_BYTES);
    return bytes === null ? null : decodeXml(bytes);
  }
}

const DECLARED = /^\s*<\?xml[^>]*encoding\s*=\s*["']([A-Za-z0-9_.:-]+)["']/;

export function decodeXml(bytes: Uint8Array): string {
  const head = new TextDecoder('latin1').decode(bytes.subarray(0, 200));
  const declared = DECLARED.exec(head)?.[1];
  if (declared && !/^utf-?8$/i.test(declared)) {
    try {
      return new TextDecoder(declared).decode(bytes);
    } catch {
      // An encoding the platform does not know: read it as UTF-8 below.
    }
  }
  return new TextDecoder('utf-8').decode(bytes);
}
