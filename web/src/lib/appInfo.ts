export const PRODUCT_NAME = "Reelmint";
/** The version the shell reports and the updater compares against. */
export const APP_VERSION: string = __APP_VERSION__;
