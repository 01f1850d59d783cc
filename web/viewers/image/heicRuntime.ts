// The converter as the page loads it: heic2any's own script, served from our
// assets, evaluated by a script element. It defines a global function and starts
// its decoding worker at once.
import heicScriptUrl from 'heic2any/dist/heic2any.min.js?url';
import { HEIC_LOAD_FAILED, createHeicDecoder, selfHealUrl, type Heic2Any, type HeicDecoder, type HeicRuntime } from './heic';

interface HeicGlobals {
  heic2any?: unknown;
  __heic2any__worker?: { terminate(): void };
}

const globals = window as unknown as HeicGlobals;

function evaluate(url: string): Promise<Heic2Any> {
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = url;
    script.async = true;
    script.onload = () => {
      script.remove();
      const fn = globals.heic2any;
      if (typeof fn === 'function') resolve(fn as Heic2Any);
      else reject(new Error(HEIC_LOAD_FAILED));
    };
    script.onerror = () => {
      script.remove();
      reject(new Error(HEIC_LOAD_FAILED));
    };
    // Read the function the new evaluation defines, not one left over.
    delete globals.heic2any;
    document.head.appendChild(script);
  });
}

const runtime: HeicRuntime = {
  load: (cacheBust) => evaluate(cacheBust === undefined ? heicScriptUrl : selfHealUrl(heicScriptUrl, cacheBust)),
  dropWorker() {
    const worker = globals.__heic2any__worker;
    delete globals.__heic2any__worker;
    worker?.terminate();
  },
  now: () => Date.now(),
};

/** The one converter of the page, loaded by the first HEIC opened. */
export const decodeHeic: HeicDecoder = createHeicDecoder(runtime);
