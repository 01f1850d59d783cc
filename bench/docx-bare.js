// The library alone, with the same options as the viewer, rendering straight into the page.
import { renderAsync } from 'docx-preview';

const input = document.getElementById('f');
const out = document.getElementById('out');
input.addEventListener('change', async () => {
  await renderAsync(input.files[0], out, undefined, { ignoreWidth: true, ignoreHeight: true, inWrapper: true, breakPages: false });
  out.setAttribute('data-done', '');
});
