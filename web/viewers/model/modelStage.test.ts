import { BoxGeometry, BufferGeometry, Group, Mesh, MeshStandardMaterial, Texture, type Material } from 'three';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_CLIP, clipPlanesFor, containedUrl, createModelStage, disposeScene, framingFor, utf16Encoding } from './modelStage';

// The renderer needs a WebGL context the test page does not have: one that records its calls.
const rendererCalls: string[] = [];
vi.mock('three', async (importOriginal) => {
  const three = await importOriginal<typeof import('three')>();
  class RecordingRenderer {
    domElement = document.createElement('canvas');
    setPixelRatio(): void {}
    setSize(width: number, height: number): void {
      rendererCalls.push(`size ${width}x${height}`);
    }
    render(): void {}
    dispose(): void {
      rendererCalls.push('dispose');
    }
    forceContextLoss(): void {
      rendererCalls.push('lose context');
    }
  }
  return { ...three, WebGLRenderer: RecordingRenderer };
});

describe('framingFor', () => {
  it.each([
    // unit cube at the origin: centre 0, distance 1.2
    [[-0.5, -0.5, -0.5], [0.5, 0.5, 0.5], [1.2, 1.2, 1.2], [0, 0, 0]],
    // the largest side decides, along every axis
    [[0, 0, 0], [10, 2, 4], [5 + 12, 1 + 12, 2 + 12], [5, 1, 2]],
    // a flat model still has a largest side
    [[-3, 7, 1], [1, 7, 1], [-1 + 4.8, 7 + 4.8, 1 + 4.8], [-1, 7, 1]],
  ])('box %j–%j → camera %j aiming at %j', (min, max, position, target) => {
    const framing = framingFor(min, max);
    expect(framing).not.toBeNull();
    framing!.position.forEach((v, i) => expect(v).toBeCloseTo(position[i], 9));
    framing!.target.forEach((v, i) => expect(v).toBeCloseTo(target[i], 9));
  });

  it.each([
    ['a point', [1, 2, 3], [1, 2, 3]],
    ['an empty box', [Infinity, Infinity, Infinity], [-Infinity, -Infinity, -Infinity]],
    ['NaN bounds', [NaN, 0, 0], [1, 1, 1]],
  ])('%s has no framing (Fit does nothing)', (_label, min, max) => {
    expect(framingFor(min, max)).toBeNull();
  });
});

describe('containedUrl', () => {
  it.each([
    ['blob:http://127.0.0.1:8710/0b8f5c8e-3f1a-4c55-9d1e-2a7b6c1d9e0f', 'blob:http://127.0.0.1:8710/0b8f5c8e-3f1a-4c55-9d1e-2a7b6c1d9e0f'],
    // a sibling name resolved against the model's own object URL
    ['blob:http://127.0.0.1:8710/tex.png', 'data:,'],
    ['blob:http://127.0.0.1:8710/0b8f5c8e-3f1a-4c55-9d1e-2a7b6c1d9e0f/tex.png', 'data:,'],
    ['data:image/png;base64,iVBORw0KGgo=', 'data:image/png;base64,iVBORw0KGgo='],
    ['https://example.com/texture.png', 'data:,'],
    ['http://127.0.0.1:8710/index.html', 'data:,'],
    ['textures/wood.jpg', 'data:,'],
    ['file:///etc/passwd', 'data:,'],
    ['//cdn.example.com/x.bin', 'data:,'],
  ])('%s → %s', (url, expected) => {
    expect(containedUrl(url)).toBe(expected);
  });
});

describe('clipPlanesFor', () => {
  // From the framing distance down to inside the model and out to a hundred times it, the
  // whole bounding sphere stays between the planes (or, inside it, everything in front of the
  // camera from a thousandth of its radius on), with a depth ratio the buffer can hold.
  it.each([
    ['a model 60,000 units across', 60_000],
    ['a model a millimetre across', 0.001],
    ['a unit cube', 1],
    ['a model a million units across', 1e6],
  ])('%s', (_label, side) => {
    const framing = framingFor([0, 0, 0], [side, side, side])!;
    const radius = (side * Math.sqrt(3)) / 2;
    const framed = Math.hypot(...framing.position.map((p, i) => p - framing.target[i]));
    for (const distance of [framed, framed / 2, radius * 1.01, radius / 2, radius / 100, 0, framed * 100]) {
      const { near, far } = clipPlanesFor(distance, radius);
      expect(near).toBeGreaterThan(0);
      expect(far).toBeGreaterThanOrEqual(distance + radius);
      expect(near).toBeLessThanOrEqual(Math.max(distance - radius, radius / 1000));
      expect(far / near).toBeLessThan(1e5);
    }
  });

  it.each([
    ['no extent', 10, 0],
    ['no bounds at all', 10, NaN],
    ['an infinite model', 10, Infinity],
  ])('%s keeps the fixed planes', (_label, distance, radius) => {
    expect(clipPlanesFor(distance, radius)).toEqual(DEFAULT_CLIP);
  });
});

describe('disposeScene', () => {
  it('releases geometries, every texture of every material, and the materials', () => {
    const released: string[] = [];
    const track = (what: string, target: { addEventListener(type: 'dispose', fn: () => void): void }) =>
      target.addEventListener('dispose', () => released.push(what));

    const map = new Texture();
    const normal = new Texture();
    const single = new MeshStandardMaterial({ map, normalMap: normal });
    const listA = new MeshStandardMaterial();
    const emissive = new Texture();
    const listB = new MeshStandardMaterial({ emissiveMap: emissive });
    const g1 = new BoxGeometry();
    const g2 = new BoxGeometry();
    const root = new Group();
    const child = new Group();
    root.add(new Mesh(g1, single));
    child.add(new Mesh(g2, [listA, listB] as Material[]));
    root.add(child);

    track('g1', g1);
    track('g2', g2);
    track('map', map);
    track('normal', normal);
    track('emissive', emissive);
    track('single', single);
    track('listA', listA);
    track('listB', listB);

    disposeScene(root);
    expect(released.sort()).toEqual(['emissive', 'g1', 'g2', 'listA', 'listB', 'map', 'normal', 'single']);
  });
});

describe('utf16Encoding', () => {
  it.each([
    [[0xff, 0xfe, 0x76, 0x00], 'utf-16le'],
    [[0xfe, 0xff, 0x00, 0x76], 'utf-16be'],
    [[0xef, 0xbb, 0xbf, 0x76], null],
    [[0x76, 0x20], null],
    [[0xff], null],
    [[], null],
  ])('%j → %s', (bytes, expected) => {
    expect(utf16Encoding(new Uint8Array(bytes))).toBe(expected);
  });
});

describe('model stage', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    rendererCalls.length = 0;
  });

  it('shrinks its drawing buffer before giving the context back, and leaves nothing in its container', () => {
    vi.stubGlobal(
      'ResizeObserver',
      class {
        observe(): void {}
        disconnect(): void {}
      },
    );
    const container = document.createElement('div');
    const stage = createModelStage(container, 'dark');
    expect(container.querySelector('canvas')).not.toBeNull();
    rendererCalls.length = 0;
    stage.dispose();
    stage.dispose();
    // Once the context is lost a resize frees nothing, and the engine may keep a lost
    // context (with its full-size multisampled buffers) well past the canvas.
    expect(rendererCalls).toEqual(['size 1x1', 'dispose', 'lose context']);
    expect(container.childNodes).toHaveLength(0);
  });

  it.each<[string, () => Group, 'shown' | 'empty']>([
    ['a box', () => new Group().add(new Mesh(new BoxGeometry(), new MeshStandardMaterial())), 'shown'],
    ['a group of nothing', () => new Group().add(new Group()), 'empty'],
    ['a mesh without vertices', () => new Group().add(new Mesh(new BufferGeometry(), new MeshStandardMaterial())), 'empty'],
  ])('shows %s as %s; framed only when shown', (_label, make, expected) => {
    vi.stubGlobal('ResizeObserver', class { observe(): void {} disconnect(): void {} });
    const stage = createModelStage(document.createElement('div'), 'dark');
    expect(stage.show(make())).toBe(expected);
    expect(stage.framed).toBe(expected === 'shown');
    stage.dispose();
  });

  it('disposes a model that arrives after the stage was', () => {
    vi.stubGlobal('ResizeObserver', class { observe(): void {} disconnect(): void {} });
    const stage = createModelStage(document.createElement('div'), 'dark');
    stage.dispose();
    const geometry = new BoxGeometry();
    let released = false;
    geometry.addEventListener('dispose', () => (released = true));
    expect(stage.show(new Group().add(new Mesh(geometry, new MeshStandardMaterial())))).toBe(false);
    expect(released).toBe(true);
  });
});
