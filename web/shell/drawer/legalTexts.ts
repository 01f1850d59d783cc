import privacy from './legal/privacy.md?raw';
import terms from './legal/terms.md?raw';

export const PRIVACY_POLICY = privacy;
export const TERMS_OF_USE = terms;
/** Generated at build time from what the page really bundles; served from the asset store. */
export const THIRD_PARTY_LICENSES_PATH = 'legal/THIRD-PARTY-LICENSES.md';
