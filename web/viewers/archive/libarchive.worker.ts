// The archive library's worker, bundled as one of our own assets so that its
// WebAssembly module is emitted beside it and nothing is fetched from elsewhere.
import 'libarchive.js/dist/worker-bundle.js';
