// Imports with the bundler's "?url" suffix answer the emitted file's address.
declare module "*?url" {
  const url: string;
  export default url;
}
