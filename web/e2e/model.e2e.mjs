import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, readdirSync, truncateSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { liveWebglContexts, trackWebglContexts, waitForPaint } from './canvasPixels.mjs';
import { pickFile, useBrowser } from './harness.mjs';

const { withPage } = useBrowser({ before, after, assert });
const scratch = mkdtempSync(join(tmpdir(), 'velarix-model-'));
const corpus = fileURLToPath(new URL('../../../shared/corpus/model/', import.meta.url));
const DARK = [0x1f, 0x29, 0x37];
const FAILED = '无法加载此 3D 模型。';
const EMPTY_TEXT = '此模型没有可显示的内容。';
// Damaged on purpose in the corpus: the loader rejects the first; the second loads as
// geometry without a single finite point, so there is nothing to show, and the viewer says so.
const DAMAGED = new Set(['IndexOutOfRange.gltf']);
const EMPTY = new Set(['malformed.obj']);

async function open(page, file) {
  await pickFile(page, file);
  const name = typeof file === 'string' ? file.split('/').pop() : file.name;
  await page.getByTestId('file-strip').getByText(name, { exact: true }).waitFor();
}

const preview = (page) => page.getByTestId('model-preview');

/** A textured quad whose one image lives elsewhere (a web address, or a sibling file). */
function quadWithTextures(uris) {
  const positions = new Float32Array([-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0]);
  const uvs = new Float32Array([0, 0, 1, 0, 1, 1, 0, 1]);
  const indices = new Uint16Array([0, 1, 2, 0, 2, 3]);
  const bin = Buffer.concat([Buffer.from(positions.buffer), Buffer.from(uvs.buffer), Buffer.from(indices.buffer)]);
  const gltf = {
    asset: { version: '2.0' },
    scene: 0,
    scenes: [{ nodes: [0] }],
    nodes: [{ mesh: 0 }],
    meshes: [{ primitives: [{ attributes: { POSITION: 0, TEXCOORD_0: 1 }, indices: 2, material: 0 }] }],
    materials: [{ pbrMetallicRoughness: { baseColorTexture: { index: 0 }, baseColorFactor: [0.9, 0.6, 0.2, 1] }, doubleSided: true }],
    textures: uris.map((_, i) => ({ source: i })),
    images: uris.map((uri) => ({ uri })),
    buffers: [{ byteLength: bin.length, uri: `data:application/octet-stream;base64,${bin.toString('base64')}` }],
    bufferViews: [
      { buffer: 0, byteOffset: 0, byteLength: 48 },
      { buffer: 0, byteOffset: 48, byteLength: 32 },
      { buffer: 0, byteOffset: 80, byteLength: 12 },
    ],
    accessors: [
      { bufferView: 0, componentType: 5126, count: 4, type: 'VEC3', min: [-1, -1, 0], max: [1, 1, 0] },
      { bufferView: 1, componentType: 5126, count: 4, type: 'VEC2' },
      { bufferView: 2, componentType: 5123, count: 6, type: 'SCALAR' },
    ],
  };
  return Buffer.from(JSON.stringify(gltf));
}

/**
 * An ASCII FBX whose models are parented in a ring (A → B → C → A, A carrying a triangle)
 * and one model that is its own parent, beside a triangle hung from the root the normal way.
 */
function cyclicFbx() {
  const triangle = (id, size) => `\tGeometry: ${id}, "Geometry::t${id}", "Mesh" {
\t\tVertices: *9 {
\t\t\ta: 0,0,0,${size},0,0,0,${size},0
\t\t}
\t\tPolygonVertexIndex: *3 {
\t\t\ta: 0,1,-3
\t\t}
\t\tGeometryVersion: 124
\t}
`;
  const model = (id, name, kind) => `\tModel: ${id}, "Model::${name}", "${kind}" {
\t\tVersion: 232
\t}
`;
  const links = [
    [10, 100], [100, 0], // the ordinary triangle
    [20, 200], [200, 300], [300, 400], [400, 200], // the ring
    [500, 500], // its own parent
  ];
  return Buffer.from(`; FBX 7.4.0 project file
FBXHeaderExtension:  {
\tFBXHeaderVersion: 1003
\tFBXVersion: 7400
}
Objects:  {
${triangle(10, 10)}${triangle(20, 1000)}${model(100, 'Plain', 'Mesh')}${model(200, 'A', 'Mesh')}${model(300, 'B', 'Null')}${model(400, 'C', 'Null')}${model(500, 'Self', 'Null')}}
Connections:  {
${links.map(([child, parent]) => `\tC: "OO",${child},${parent}`).join('\n')}
}
`);
}

/** A binary STL of one tetrahedron, `side` units along each axis from the origin. */
function tetrahedronStl(name, side) {
  const p = [[0, 0, 0], [side, 0, 0], [0, side, 0], [0, 0, side]];
  const faces = [[0, 2, 1], [0, 1, 3], [0, 3, 2], [1, 2, 3]];
  const buf = Buffer.alloc(84 + faces.length * 50);
  buf.writeUInt32LE(faces.length, 80);
  faces.forEach((f, i) => f.forEach((v, k) => p[v].forEach((c, j) => buf.writeFloatLE(c, 84 + i * 50 + 12 + k * 12 + j * 4))));
  return { name, mimeType: '', buffer: buf };
}

/**
 * A binary FBX (version 7400) whose one node holds a compressed array of doubles: `count`
 * declared, `data` its zlib stream. The loader stops reading nodes 176 bytes before the end.
 */
function fbxWithArray(name, count, data) {
  const nodeName = Buffer.from('Vertices', 'latin1');
  const prop = Buffer.alloc(13);
  prop.write('d', 0, 'latin1');
  prop.writeUInt32LE(count, 1);
  prop.writeUInt32LE(1, 5);
  prop.writeUInt32LE(data.length, 9);
  const head = Buffer.alloc(27);
  head.write('Kaydara FBX Binary  \0\x1a\0', 0, 'latin1');
  head.writeUInt32LE(7400, 23);
  const record = Buffer.alloc(13);
  const end = 27 + 13 + nodeName.length + prop.length + data.length;
  record.writeUInt32LE(end, 0);
  record.writeUInt32LE(1, 4);
  record.writeUInt32LE(prop.length + data.length, 8);
  record[12] = nodeName.length;
  return { name, mimeType: '', buffer: Buffer.concat([head, record, nodeName, prop, data, Buffer.alloc(13), Buffer.alloc(160, 0xfa)]) };
}

describe('model viewer', () => {
  test('every corpus model paints; damaged ones end in the failure text', async () => {
    await withPage(async ({ page }) => {
      for (const name of readdirSync(corpus).sort()) {
        await open(page, join(corpus, name));
        if (DAMAGED.has(name)) {
          await page.getByRole('alert').filter({ hasText: FAILED }).waitFor();
          continue;
        }
        if (EMPTY.has(name)) {
          await page.getByRole('alert').filter({ hasText: EMPTY_TEXT }).waitFor();
          assert.equal(await page.locator('.zoom-fit').count(), 0, `${name} has nothing to frame`);
          continue;
        }
        const painted = await waitForPaint(page, preview(page), DARK, { minimum: 100 });
        assert.ok(painted >= 100, `${name}: ${painted} painted pixels`);
        assert.equal(await page.getByRole('alert').count(), 0, `${name} shows no failure`);
        // Framed, so Fit is offered.
        await page.locator('.zoom-fit').click({ timeout: 20000 }).catch(() => assert.fail(`${name}: no Fit`));
      }
    });
  });

  test('a glTF that points at a remote texture makes no request and shows without it', async () => {
    await withPage(async ({ page, foreign }) => {
      const sameOrigin = [];
      page.on('request', (req) => {
        if (/tex\.png|example\.com/.test(req.url())) sameOrigin.push(req.url());
      });
      await open(page, { name: 'remote-texture.gltf', mimeType: '', buffer: quadWithTextures(['https://example.com/tex.png']) });
      await waitForPaint(page, preview(page), DARK, { minimum: 500 });
      await open(page, { name: 'sibling-texture.gltf', mimeType: '', buffer: quadWithTextures(['tex.png']) });
      await waitForPaint(page, preview(page), DARK, { minimum: 500 });
      await page.waitForTimeout(500);
      assert.deepEqual(foreign, []);
      assert.deepEqual(sameOrigin, []);
    });
  });

  test('bad input ends in the failure text, and the next model opens; a 301 MB model is refused before reading', async () => {
    await withPage(async ({ page }) => {
      // A GLB whose JSON chunk claims more bytes than the file holds.
      const json = Buffer.from(JSON.stringify({ asset: { version: '2.0' }, buffers: [{ byteLength: 1e9 }] }).padEnd(64, ' '));
      const glb = Buffer.alloc(12 + 8 + json.length);
      glb.write('glTF', 0, 'latin1');
      glb.writeUInt32LE(2, 4);
      glb.writeUInt32LE(glb.length, 8);
      glb.writeUInt32LE(json.length * 1000, 12);
      glb.write('JSON', 16, 'latin1');
      json.copy(glb, 20);
      await open(page, { name: 'lying.glb', mimeType: '', buffer: glb });
      await page.getByRole('alert').filter({ hasText: FAILED }).waitFor();

      // Faces that point at vertex 100,000,000 of an OBJ that has three.
      const obj = ['v 0 0 0', 'v 1 0 0', 'v 0 1 0', 'f 1 2 3', 'f 100000000 2 3', 'f -100000000 1 2'].join('\n');
      await open(page, { name: 'far-faces.obj', mimeType: '', buffer: Buffer.from(obj) });
      await page.waitForTimeout(1000);
      await open(page, join(corpus, 'quad_skin.glb'));
      await waitForPaint(page, preview(page), DARK, { minimum: 50 });

      const gltf = JSON.parse(quadWithTextures([]).toString());
      gltf.buffers[0].uri = 'quad.bin';
      delete gltf.materials;
      delete gltf.meshes[0].primitives[0].material;
      await open(page, { name: 'external.gltf', mimeType: '', buffer: Buffer.from(JSON.stringify(gltf)) });
      await page.getByRole('alert').filter({ hasText: FAILED }).waitFor();

      const big = join(scratch, 'big.glb');
      writeFileSync(big, '');
      truncateSync(big, 301 * 1024 * 1024);
      await pickFile(page, big);
      await page
        .getByRole('alert')
        .filter({ hasText: '该 3D 模型超过安全预览上限（300 MB）。请先拆分，或在桌面应用中另存为更小的文件后再试。' })
        .waitFor();
    });
  });

  test('a model is read by what its bytes are, whatever its name says', async () => {
    await withPage(async ({ page }) => {
      const renamed = [
        ['quad_skin.glb', 'quad.bin'],
        ['quad_skin.glb', 'quad.obj'],
        ['Spider_binary.stl', 'spider.obj'],
        ['Spider_ascii.stl', 'spider-text.obj'],
        ['BoxTextured-embedded.gltf', 'box.stl'],
        ['WusonOBJ.obj', 'wuson.stl'],
      ];
      for (const [source, name] of renamed) {
        await open(page, { name, mimeType: '', buffer: readFileSync(join(corpus, source)) });
        const painted = await waitForPaint(page, preview(page), DARK, { minimum: 100 });
        assert.ok(painted >= 100, `${source} as ${name}: ${painted} painted pixels`);
        assert.equal(await page.getByRole('alert').count(), 0, `${source} as ${name} shows no failure`);
      }
    });
  });

  test('the clip planes follow the model: one 60,000 units across and one a millimetre across are both drawn', async () => {
    await withPage(async ({ page }) => {
      for (const [name, side] of [['huge.stl', 60000], ['tiny.stl', 0.001], ['unit.stl', 1]]) {
        await open(page, tetrahedronStl(name, side));
        const painted = await waitForPaint(page, preview(page), DARK, { minimum: 1000 });
        assert.ok(painted >= 1000, `${name}: ${painted} painted pixels`);
      }
    });
  });

  test('a model with nothing to draw says so; the next model opens', async () => {
    await withPage(async ({ page }) => {
      const empties = [
        { name: 'no-meshes.gltf', mimeType: '', buffer: Buffer.from(JSON.stringify({ asset: { version: '2.0' }, scene: 0, scenes: [{ nodes: [0] }], nodes: [{ name: 'nothing' }] })) },
        { name: 'comments.obj', mimeType: '', buffer: Buffer.from('# exported with no objects\n# end\n') },
      ];
      for (const file of empties) {
        await open(page, file);
        await page.getByRole('alert').filter({ hasText: EMPTY_TEXT }).waitFor();
        assert.equal(await page.locator('.zoom-fit').count(), 0, `${file.name} has nothing to frame`);
      }
      await open(page, join(corpus, 'Spider_binary.stl'));
      await waitForPaint(page, preview(page), DARK, { minimum: 100 });
    });
  });

  test('an FBX whose compressed arrays would inflate past the ceiling is refused before inflating', async () => {
    await withPage(async ({ page }) => {
      // 100 MiB of zeros in a file of about 100 KB, declared truthfully: past 64 MiB for so small a file.
      const zeros = 100 * 1024 * 1024;
      await open(page, fbxWithArray('zeros.fbx', zeros / 8, deflateSync(Buffer.alloc(zeros), { level: 9 })));
      await page.getByRole('alert').filter({ hasText: /^该 3D 模型解压后约 100\.0 MB，超过安全上限（64\.0 MB）$/ }).waitFor();
      // 800 MB declared over eight bytes: refused by the declared size alone.
      await open(page, fbxWithArray('lying.fbx', 100_000_000, Buffer.from([0x78, 0x9c, 3, 0, 0, 0, 0, 1])));
      await page.getByRole('alert').filter({ hasText: /^该 3D 模型解压后约 762\.9 MB，超过安全上限（256\.0 MB）$/ }).waitFor();
      await open(page, join(corpus, 'animation_with_skeleton.fbx'));
      await waitForPaint(page, preview(page), DARK, { minimum: 100 });
    });
  });

  test('twenty models one after another leave at most one WebGL context alive', async () => {
    await withPage(async ({ page, context }) => {
      await trackWebglContexts(context);
      await page.reload();
      await page.waitForSelector('[data-testid=page]');
      const warnings = [];
      page.on('console', (msg) => {
        if (/too many active webgl contexts/i.test(msg.text())) warnings.push(msg.text());
      });
      const files = ['quad_skin.glb', 'Spider_binary.stl', 'BoxTextured-embedded.gltf', 'WusonOBJ.obj'];
      for (let i = 0; i < 20; i++) {
        const name = files[i % files.length];
        await open(page, join(corpus, name));
        await waitForPaint(page, preview(page), DARK, { minimum: 50 });
        assert.ok((await liveWebglContexts(page)) <= 1, `after ${i + 1} models`);
      }
      // Leaving the viewer gives the last one back too.
      await page.keyboard.press('Escape');
      await page.getByTestId('model-preview').waitFor({ state: 'detached' });
      assert.equal(await liveWebglContexts(page), 0);
      assert.deepEqual(warnings, []);
    });
  });

  test('an FBX whose node graph has a ring shows what hangs from the root, promptly, and the next model opens', async () => {
    await withPage(async ({ page }) => {
      const started = Date.now();
      await open(page, { name: 'ring.fbx', mimeType: '', buffer: cyclicFbx() });
      const painted = await waitForPaint(page, preview(page), DARK, { minimum: 50, timeout: 20000 });
      assert.equal(await page.getByRole('alert').count(), 0, 'no failure for a partial model');
      // The ring never reaches the root and is left out; what does is framed, so Fit is offered.
      await page.locator('.zoom-fit').waitFor({ timeout: 20000 });
      const answered = await page.evaluate(() => new Promise((resolve) => setTimeout(() => resolve(true), 0)));
      assert.ok(answered && Date.now() - started < 30000, `took ${Date.now() - started} ms`);
      assert.ok(painted >= 50);

      await open(page, join(corpus, 'Spider_binary.stl'));
      await waitForPaint(page, preview(page), DARK, { minimum: 100 });
    });
  });
});
