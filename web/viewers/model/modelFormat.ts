// Which loader reads a model: by what the bytes are, and by the name only when they say
// nothing (a file detected as a model may carry any extension).

export type ModelFormat = 'glb' | 'gltf' | 'fbx' | 'stl' | 'obj';

/** How many leading bytes `modelFormatOf` looks at. */
export const MODEL_HEAD_BYTES = 4096;

const ascii = (bytes: Uint8Array, at: number, text: string): boolean => {
  for (let i = 0; i < text.length; i++) if (bytes[at + i] !== text.charCodeAt(i)) return false;
  return true;
};

/** The head as text, UTF-16 by its byte-order mark, else as single bytes; leading blanks and a UTF-8 mark dropped. */
function headText(head: Uint8Array): string {
  let text: string;
  if (head[0] === 0xff && head[1] === 0xfe) text = new TextDecoder('utf-16le').decode(head.subarray(2));
  else if (head[0] === 0xfe && head[1] === 0xff) text = new TextDecoder('utf-16be').decode(head.subarray(2));
  else text = new TextDecoder('latin1').decode(head);
  return text.replace(/^\uFEFF|^\u00EF\u00BB\u00BF/, '').trimStart();
}

// Statements an OBJ file is made of, at the start of a line.
const OBJ_STATEMENT = /^(?:v|vt|vn|vp|f|l|p|o|g|s|mtllib|usemtl)\s/m;

/** Extension fallback: the OBJ loader for anything unknown. */
export function formatForName(name: string): ModelFormat {
  const dot = name.lastIndexOf('.');
  const ext = (dot >= 0 ? name.slice(dot + 1) : name).toLowerCase();
  if (ext === 'gltf' || ext === 'glb' || ext === 'fbx' || ext === 'stl') return ext;
  return 'obj';
}

/**
 * The format of a model file from its first bytes (`head`, up to `MODEL_HEAD_BYTES`), its size
 * and its name: GLB magic, binary FBX magic, a binary STL whose triangle count matches its size,
 * a JSON object (glTF), an ASCII FBX, an ASCII STL, OBJ statements; otherwise the extension.
 */
export function modelFormatOf(head: Uint8Array, size: number, name: string): ModelFormat {
  if (ascii(head, 0, 'glTF')) return 'glb';
  if (ascii(head, 0, 'Kaydara FBX Binary')) return 'fbx';
  if (head.length >= 84) {
    const triangles = new DataView(head.buffer, head.byteOffset, head.byteLength).getUint32(80, true);
    if (triangles > 0 && 84 + 50 * triangles === size) return 'stl';
  }
  const utf16 = (head[0] === 0xff && head[1] === 0xfe) || (head[0] === 0xfe && head[1] === 0xff);
  // Binary data (a NUL byte) says nothing as text.
  if (!utf16 && head.includes(0)) return formatForName(name);
  const text = headText(head);
  if (text.startsWith('{')) return 'gltf';
  if (/^;\s*FBX\b/.test(text) || text.startsWith('FBXHeaderExtension:') || text.startsWith('Kaydara FBX')) return 'fbx';
  if (/^solid\b/.test(text) && /\b(?:facet|endsolid)\b/.test(text)) return 'stl';
  // Comments first are common; a statement anywhere in the head decides.
  if (OBJ_STATEMENT.test(text)) return 'obj';
  return formatForName(name);
}
