// The library alone: logging off, empty settings, elements appended straight into the page.
import { EMFJS, RTFJS, WMFJS } from 'rtf.js';

const input = document.getElementById('f');
const out = document.getElementById('out');
input.addEventListener('change', async () => {
  RTFJS.loggingEnabled(false);
  WMFJS.loggingEnabled(false);
  EMFJS.loggingEnabled(false);
  const doc = new RTFJS.Document(await input.files[0].arrayBuffer(), {});
  out.append(...(await doc.render()));
  out.setAttribute('data-done', '');
});
