// Pixel checks for WebGL views: a screenshot of the element, decoded by the page
// itself, so that a drawing buffer that is not kept can still be inspected.

const OVERLAYS_HIDDEN = '.zoom-toolbar, .viewer-loading, .cad-text-loading { visibility: hidden !important; }';

/**
 * Counts the pixels of `locator`'s screenshot that differ from `background`
 * ([r, g, b]) by more than `tolerance` in any channel, within an optional
 * clip {x, y, width, height} relative to the element.
 */
export async function paintedPixels(page, locator, background, { tolerance = 24, clip } = {}) {
  // Only the drawing counts: the controls laid over it are hidden for the picture.
  const png = await locator.screenshot({ animations: 'disabled', style: OVERLAYS_HIDDEN });
  return page.evaluate(
    async ({ data, bg, tol, area }) => {
      const img = new Image();
      img.src = `data:image/png;base64,${data}`;
      await img.decode();
      const canvas = document.createElement('canvas');
      canvas.width = img.naturalWidth;
      canvas.height = img.naturalHeight;
      const ctx = canvas.getContext('2d');
      ctx.drawImage(img, 0, 0);
      const r = area ?? { x: 0, y: 0, width: canvas.width, height: canvas.height };
      const px = ctx.getImageData(r.x, r.y, r.width, r.height).data;
      let count = 0;
      for (let i = 0; i < px.length; i += 4) {
        if (Math.abs(px[i] - bg[0]) > tol || Math.abs(px[i + 1] - bg[1]) > tol || Math.abs(px[i + 2] - bg[2]) > tol) count++;
      }
      return count;
    },
    { data: png.toString('base64'), bg: background, tol: tolerance, area: clip ?? null },
  );
}

/** Waits until `locator` shows at least `minimum` painted pixels, or fails after `timeout` ms. */
export async function waitForPaint(page, locator, background, { minimum = 50, timeout = 30000 } = {}) {
  const end = Date.now() + timeout;
  let last = 0;
  while (Date.now() < end) {
    last = await paintedPixels(page, locator, background);
    if (last >= minimum) return last;
    await page.waitForTimeout(250);
  }
  throw new Error(`only ${last} painted pixels after ${timeout} ms`);
}

/**
 * Installed before the page loads: keeps a weak hold on every WebGL context made, so a test
 * can tell how many are still alive. A context counts as released the moment it is lost
 * (`isContextLost()`), not when its "webglcontextlost" event arrives: the browser queues that
 * event as a task of its own, which a busy machine runs after the test has looked.
 */
export async function trackWebglContexts(context) {
  await context.addInitScript(() => {
    const contexts = [];
    Object.defineProperty(window, '__webglContexts', { value: contexts });
    const original = HTMLCanvasElement.prototype.getContext;
    const seen = new WeakSet();
    HTMLCanvasElement.prototype.getContext = function getContext(type, ...rest) {
      const ctx = original.call(this, type, ...rest);
      if (ctx && /webgl/.test(String(type)) && !seen.has(this)) {
        seen.add(this);
        contexts.push(new WeakRef(ctx));
      }
      return ctx;
    };
  });
}

/** Contexts made and neither lost nor collected. */
export function liveWebglContexts(page) {
  return page.evaluate(() =>
    window.__webglContexts.filter((ref) => {
      const ctx = ref.deref();
      return ctx !== undefined && !ctx.isContextLost();
    }).length,
  );
}
