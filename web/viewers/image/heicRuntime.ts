// The converter as the page loads it: heic2any's own script, served from our
// assets, evaluated by a script element. It defines a global function and starts
// its decoding worker at once.
import heicScriptUrl from 'heic2any/dist/heic2any.min.js?url';
import {
  HEIC_LOAD_FAILED,
  createHeicDecoder,
  dropAnsweredListeners,
  objectUrlsMadeBy,
  selfHealUrl,
  type Heic2Any,
  type HeicDecoder,
  type HeicRuntime,
} from './heic';

interface HeicGlobals {
  heic2any?: unknown;
  __heic2any__worker?: Worker;
}

const globals = window as unknown as HeicGlobals;
// The object URLs of the converter's worker source, revoked with that worker.
let workerUrls: string[] = [];

function evaluate(url: string): Promise<Heic2Any> {
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = url;
    script.async = true;
    const made = objectUrlsMadeBy(script);
    script.onload = () => {
      made.stop();
      workerUrls.push(...made.urls);
      script.remove();
      const worker = globals.__heic2any__worker;
      if (worker) dropAnsweredListeners(worker);
      const fn = globals.heic2any;
      if (typeof fn === 'function') resolve(fn as Heic2Any);
      else reject(new Error(HEIC_LOAD_FAILED));
    };
    script.onerror = () => {
      made.stop();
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
    for (const url of workerUrls) URL.revokeObjectURL(url);
    workerUrls = [];
  },
  now: () => Date.now(),
};

/** The one converter of the page, loaded by the first HEIC opened. */
export const decodeHeic: HeicDecoder = createHeicDecoder(runtime);
