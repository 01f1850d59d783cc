import { crc32 } from 'node:zlib';
// ZIP surgery for end-to-end fixtures.

/** Makes the central directory declare a huge size for one entry, leaving the data alone. */
export function declareHuge(buffer, entryName) {
  const out = Buffer.from(buffer);
  for (let o = out.length - 22; o >= 0; o--) {
    if (out.readUInt32LE(o) !== 0x02014b50) continue;
    const nameLen = out.readUInt16LE(o + 28);
    if (out.toString('utf8', o + 46, o + 46 + nameLen) === entryName) {
      out.writeUInt32LE(0xfffffff0, o + 24);
      return out;
    }
  }
  throw new Error(`no entry ${entryName}`);
}

/**
 * A ZIP written byte by byte, so that a test can make its records say what it
 * likes: `entries` are { name, data (already compressed), method (0 or 8),
 * size (declared uncompressed size), crc = 0, flags = 0 }.
 */
export function rawZip(entries) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const e of entries) {
    const name = Buffer.from(e.name, 'utf8');
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(e.flags ?? 0, 6);
    local.writeUInt16LE(e.method, 8);
    local.writeUInt32LE(e.crc ?? 0, 14);
    local.writeUInt32LE(e.data.length, 18);
    local.writeUInt32LE(e.size, 22);
    local.writeUInt16LE(name.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(e.flags ?? 0, 8);
    central.writeUInt16LE(e.method, 10);
    central.writeUInt32LE(e.crc ?? 0, 16);
    central.writeUInt32LE(e.data.length, 20);
    central.writeUInt32LE(e.size, 24);
    central.writeUInt16LE(name.length, 28);
    central.writeUInt32LE(offset, 42);
    locals.push(local, name, e.data);
    centrals.push(central, name);
    offset += 30 + name.length + e.data.length;
  }
  const dir = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(dir.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, dir, end]);
}

/**
 * A RAR 4 archive of stored (uncompressed) files: { name, data } each. With `firstVolume`,
 * it is the first part of a volume set whose last file goes on in a part that is not there.
 */
export function rar4(files, { firstVolume = false } = {}) {
  const block = (type, flags, body, tail = Buffer.alloc(0)) => {
    const head = Buffer.alloc(7);
    head.writeUInt8(type, 2);
    head.writeUInt16LE(flags, 3);
    head.writeUInt16LE(7 + body.length, 5);
    const crcd = Buffer.concat([head.subarray(2), body]);
    head.writeUInt16LE(crc32(crcd) & 0xffff, 0);
    return Buffer.concat([head, body, tail]);
  };
  const parts = [Buffer.from([0x52, 0x61, 0x72, 0x21, 0x1a, 0x07, 0x00]), block(0x73, firstVolume ? 0x0101 : 0, Buffer.alloc(6))];
  for (const [i, { name, data }] of files.entries()) {
    const split = firstVolume && i === files.length - 1;
    const bytes = Buffer.from(data);
    const fileName = Buffer.from(name, 'latin1');
    const body = Buffer.alloc(25);
    body.writeUInt32LE(bytes.length, 0); // packed size
    body.writeUInt32LE(split ? bytes.length * 2 : bytes.length, 4); // unpacked size
    body.writeUInt8(2, 8); // host OS: Windows
    body.writeUInt32LE(crc32(bytes), 9);
    body.writeUInt32LE(0x5a210000, 13); // DOS time
    body.writeUInt8(20, 17); // version needed
    body.writeUInt8(0x30, 18); // method: store
    body.writeUInt16LE(fileName.length, 19);
    body.writeUInt32LE(0x20, 21); // attributes: archive
    parts.push(block(0x74, 0x8000 | (split ? 0x0002 : 0), Buffer.concat([body, fileName]), bytes));
  }
  parts.push(block(0x7b, firstVolume ? 0x4001 : 0x4000, Buffer.alloc(0)));
  return Buffer.concat(parts);
}
