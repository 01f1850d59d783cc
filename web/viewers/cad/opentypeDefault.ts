// dxf-viewer's loading worker reads fonts with `opentype.parse` from a default import of the
// opentype.js 1.x it declares. This viewer hands dxf-viewer fonts it has parsed itself, so that
// path never runs; pointing dxf-viewer at this module keeps one opentype.js (2.0.0) in the bundle.
import { parse } from 'opentype.js';

export default { parse };
