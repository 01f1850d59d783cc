import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, truncateSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { liveWebglContexts, trackWebglContexts, waitForPaint } from './canvasPixels.mjs';
import { pickFile, useBrowser } from './harness.mjs';

const { withPage } = useBrowser({ before, after, assert });
const scratch = mkdtempSync(join(tmpdir(), 'velarix-model-'));
const corpus = fileURLToPath(new URL('../../../shared/corpus/model/', import.meta.url));
const DARK = [0x1f, 0x29, 0x37];
const FAILED = '无法加载此 3D 模型。';
// Damaged on purpose in the corpus: the loader rejects the first; the second loads as
// geometry without a single finite point, so the scene stays empty and there is nothing to frame.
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
          await page.waitForTimeout(2000);
          assert.equal(await page.getByRole('alert').count(), 0, `${name} shows no failure`);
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
