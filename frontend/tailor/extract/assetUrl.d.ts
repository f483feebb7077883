// Imports with the bundler's "?url" suffix answer the emitted file's address.
declare module "*?url" {
  const url: string;
  export default url;
}

// pdf.js's worker module, loaded into the same thread where no worker threads exist.
declare module "pdfjs-dist/legacy/build/pdf.worker.mjs" {
  export const WorkerMessageHandler: unknown;
}
