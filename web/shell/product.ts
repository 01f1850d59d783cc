// Build settings of the product, read from config/product.json at build time.
import product from '../../config/product.json';

export const APP_VERSION: string = product.version;
/** Where format wishes and questions go. */
export const CONTACT_ADDRESS: string = product.contactAddress;
/** The published copy of the privacy policy; empty when none is configured. */
export const PRIVACY_POLICY_URL: string = product.privacyPolicyUrl;
