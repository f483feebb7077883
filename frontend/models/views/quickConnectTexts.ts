// The Quick Connect panel's own lines (the connect results are in connectInput).

export const QC = {
  placeholder: "Paste a connect link, setup block or JSON — or a QR screenshot",
  clipboardEmpty: "The clipboard is empty. Copy the connect link (or a screenshot of the QR) and try again.",
  clipboardUnreadable: "Halyx could not read the clipboard here. Click the box and press Ctrl+V instead.",
  reading: "Reading the QR…",
  noCode: "No QR code found in that image. Crop closer to the code, or paste the connect link as text.",
  unreadable: "That image could not be read. Try a PNG or JPEG screenshot of the QR.",
  predates: "This runtime predates Quick Connect (no /v1/corvanthe/connect); the connection itself works as before.",
  hotspotOff:
    "Hotspot mode is off, so only the computer running the Runtime can reach it. It is switched on from that computer (Corvanthe › Console › Network).",
  linkLocal: "The link to this connection only opens on the computer running the Runtime.",
  linkShare:
    "Hand this connection to another app or device. The link is the key — share it with your own devices only.",
  copyFailed: "Copy failed — the clipboard is not available here.",
  refused:
    "The runtime refused this key. If it was rotated (Corvanthe › Rotate beside the API key), every app needs the new one: paste a fresh connect link here.",
  cameraHint: "Point the camera at the QR from Corvanthe › Console › Show QR.",
  cameraRefused: 'Camera permission was refused. Use "QR image" with a photo or screenshot instead.',
  cameraNone: 'No camera found on this computer. Use "QR image" or paste the link instead.',
  cameraOther: 'The camera could not be opened here. Use "QR image" or paste the link instead.',
} as const;

export function cameraFailureLine(error: unknown): string {
  const name = (error as { name?: unknown } | null)?.name;
  if (name === "NotAllowedError" || name === "SecurityError") return QC.cameraRefused;
  if (name === "NotFoundError" || name === "OverconstrainedError") return QC.cameraNone;
  return QC.cameraOther;
}

export function useForAllLine(mode: string): string {
  return `The link's mode is ${mode}. Route Halyx's planning, vision and reasoning through it?`;
}
