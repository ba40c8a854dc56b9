/** Replaced at build time by the version in project(VERSION) of the top CMakeLists.txt. */
declare const __APP_VERSION__: string;
