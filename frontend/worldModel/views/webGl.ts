// Whether the page can draw the 3D field: WebKit without GPU access and jsdom have no WebGL 2.

export const webGl2Available = () => {
  try {
    return typeof document !== "undefined" && !!document.createElement("canvas").getContext("webgl2");
  } catch {
    return false;
  }
};
