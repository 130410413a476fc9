/// <reference types="vite/client" />

declare const __APP_VERSION__: string;

declare module "virtual:licenses" {
  const licenses: Array<{ name: string; version: string; license: string; text: string }>;
  export default licenses;
}
