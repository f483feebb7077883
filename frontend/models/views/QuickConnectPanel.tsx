import { useCallback, useEffect, useRef, useState } from "react";
import {
  type ConnectDocumentAnswer,
  type ConnectSource,
  type NotConnectWhat,
  type ParsedConnectInput,
  type QuickConnectResult,
  type TaskRouting,
  connectResultLine,
  hostOfUrl,
  isLoopbackHost,
  makeConnectLink,
  notConnectInputLine,
  parseConnectInput,
  routingForMode,
} from "../connect/connectInput";
import { UnreadableImageError } from "../connect/qr";
import { CameraView } from "./CameraView";
import { QC, useForAllLine } from "./quickConnectTexts";

export interface ClipboardLike {
  read?: () => Promise<{ types: readonly string[]; getType(type: string): Promise<Blob> }[]>;
  readText?: () => Promise<string>;
  writeText?: (text: string) => Promise<void>;
}

export interface QuickConnectDeps {
  clipboard: () => ClipboardLike | undefined;
  decodeImage: (image: Blob) => Promise<string | null>;
  decodeVideo: (video: HTMLVideoElement) => Promise<string | null>;
  getCamera: () => Promise<MediaStream>;
  fetchDocument: (baseUrl: string, secret: string, app: string) => Promise<ConnectDocumentAnswer>;
  setTimeout: (fn: () => void, ms: number) => unknown;
  setInterval: (fn: () => void, ms: number) => unknown;
  clearInterval: (handle: unknown) => void;
}

export interface QuickConnectPanelProps {
  baseUrl: string;
  secretKey: string;
  appId: string;
  online: boolean;
  unauthorized: boolean;
  routing: TaskRouting;
  busy: boolean;
  lastResult: QuickConnectResult | null;
  /** Set while a connect waits for the user to confirm a new host. */
  pendingHost: string | null;
  onConfirmHost: (yes: boolean) => void;
  connect: (parsed: ParsedConnectInput, source: ConnectSource) => void;
  useEndpoint: (baseUrl: string) => void;
  applyRouting: (routing: TaskRouting) => void;
  deps: QuickConnectDeps;
}

const button = "rounded border border-zinc-700 px-2 py-1 text-xs hover:bg-zinc-800 disabled:opacity-50";

export function QuickConnectPanel(props: QuickConnectPanelProps) {
  const { baseUrl, secretKey, appId, online, unauthorized, routing, busy, lastResult, deps } = props;
  const { connect } = props;
  const [text, setText] = useState("");
  const [message, setMessage] = useState<string | null>(null);
  const [camera, setCamera] = useState(false);
  const [copied, setCopied] = useState(false);
  const [document, setDocument] = useState<ConnectDocumentAnswer | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);

  const tryText = useCallback(
    (value: string, source: ConnectSource, what: NotConnectWhat): boolean => {
      const parsed = parseConnectInput(value);
      if (!parsed) {
        setMessage(notConnectInputLine(what));
        return false;
      }
      setMessage(null);
      setText(""); // the text holds the key: it does not stay in the field
      connect(parsed, source);
      return true;
    },
    [connect],
  );

  const readImage = async (image: Blob, source: ConnectSource) => {
    setMessage(QC.reading);
    try {
      const decoded = await deps.decodeImage(image);
      if (decoded === null) setMessage(QC.noCode);
      else tryText(decoded, source, "That QR code");
    } catch (error: unknown) {
      setMessage(error instanceof UnreadableImageError ? QC.unreadable : QC.unreadable);
    }
  };

  const pasteFromClipboard = async () => {
    const clipboard = deps.clipboard();
    try {
      if (!clipboard || (!clipboard.read && !clipboard.readText)) throw new Error("no clipboard");
      if (clipboard.read) {
        const items = await clipboard.read();
        for (const item of items) {
          const type = item.types.find((t) => t.startsWith("image/"));
          if (type) return void (await readImage(await item.getType(type), "clipboard"));
        }
        for (const item of items) {
          if (item.types.includes("text/plain")) {
            const value = await (await item.getType("text/plain")).text();
            if (value.trim()) return void tryText(value, "clipboard", "The clipboard text");
          }
        }
        if (!clipboard.readText) return setMessage(QC.clipboardEmpty);
      }
      const value = (await clipboard.readText?.()) ?? "";
      if (!value.trim()) return setMessage(QC.clipboardEmpty);
      tryText(value, "clipboard", "The clipboard text");
    } catch {
      setMessage(QC.clipboardUnreadable);
    }
  };

  // The runtime's own connect document, while it is online and accepts a set key.
  const askDocument = online && !unauthorized && secretKey.trim().length > 0;
  useEffect(() => {
    if (!askDocument) return setDocument(null);
    let current = true;
    void deps.fetchDocument(baseUrl, secretKey, appId).then((answer) => {
      if (current) setDocument(answer);
    });
    return () => {
      current = false;
    };
  }, [askDocument, baseUrl, secretKey, appId, deps]);

  const copyLink = async () => {
    try {
      const clipboard = deps.clipboard();
      if (!clipboard?.writeText) throw new Error("no clipboard");
      await clipboard.writeText(makeConnectLink(baseUrl, secretKey, routing.planning, appId));
      setCopied(true);
      deps.setTimeout(() => setCopied(false), 1600);
    } catch {
      setMessage(QC.copyFailed);
    }
  };

  const suggested = lastResult?.outcome === "accepted" ? routingForMode(lastResult.model) : null;
  const differs =
    suggested &&
    (suggested.planning !== routing.planning ||
      suggested.vision !== routing.vision ||
      suggested.reasoning !== routing.reasoning);
  const onCameraText = useCallback((value: string) => tryText(value, "camera", "That QR code"), [tryText]);
  const closeCamera = useCallback(() => setCamera(false), []);

  return (
    <section
      id="quick-connect"
      className="space-y-2 rounded border border-zinc-800 p-3"
      onDragOver={(e) => e.preventDefault()}
      onDrop={(e) => {
        e.preventDefault();
        const file = [...e.dataTransfer.files].find((f) => f.type.startsWith("image/"));
        if (file) return void readImage(file, "image");
        const dropped = e.dataTransfer.getData("text/plain");
        if (dropped) tryText(dropped, "paste", "The dropped text");
      }}
    >
      <h3 className="text-sm font-semibold">Quick Connect</h3>
      <div className="flex gap-2">
        <input
          id="quick-connect-input"
          className="min-w-0 flex-1 rounded border border-zinc-700 bg-zinc-950 px-2 py-1 text-xs text-zinc-100"
          placeholder={QC.placeholder}
          value={text}
          disabled={busy}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") tryText(text, "paste", "That text");
          }}
          onPaste={(e) => {
            const image = [...e.clipboardData.items].find((item) => item.type.startsWith("image/"))?.getAsFile();
            if (image) {
              e.preventDefault();
              return void readImage(image, "clipboard");
            }
            const pasted = e.clipboardData.getData("text/plain");
            if (parseConnectInput(pasted)) {
              e.preventDefault();
              tryText(pasted, "paste", "That text");
            }
          }}
        />
        {text.trim() ? (
          <button type="button" className={button} disabled={busy} onClick={() => tryText(text, "paste", "That text")}>
            Connect
          </button>
        ) : (
          <button
            type="button"
            id="quick-connect-paste"
            className={button}
            disabled={busy}
            onClick={() => void pasteFromClipboard()}
          >
            Paste
          </button>
        )}
        <button type="button" className={button} disabled={busy} onClick={() => fileInput.current?.click()}>
          QR image
        </button>
        <button type="button" className={button} disabled={busy} onClick={() => setCamera(true)}>
          Camera
        </button>
        <input
          ref={fileInput}
          id="quick-connect-qr-file"
          type="file"
          accept="image/*"
          className="hidden"
          onChange={(e) => {
            const file = e.target.files?.[0];
            e.target.value = "";
            if (file) void readImage(file, "image");
          }}
        />
      </div>
      {camera && (
        <CameraView
          getStream={deps.getCamera}
          decode={deps.decodeVideo}
          onText={onCameraText}
          onClose={closeCamera}
          setInterval={deps.setInterval}
          clearInterval={deps.clearInterval}
        />
      )}
      {props.pendingHost && (
        <div id="quick-connect-confirm" className="rounded border border-amber-700 bg-amber-950/40 p-2 text-xs">
          <p>Connect Halyx to {props.pendingHost}?</p>
          <p className="mt-1 text-zinc-400">Every model call will go to this address from now on.</p>
          <div className="mt-2 flex gap-2">
            <button type="button" className={button} onClick={() => props.onConfirmHost(true)}>
              Connect
            </button>
            <button type="button" className={button} onClick={() => props.onConfirmHost(false)}>
              Cancel
            </button>
          </div>
        </div>
      )}
      {message && (
        <p id="quick-connect-message" className="text-xs text-zinc-400">
          {message}
        </p>
      )}
      {lastResult && (
        <p
          id="quick-connect-result"
          className={`text-xs ${lastResult.outcome === "accepted" ? "text-emerald-400" : lastResult.outcome === "rejected" ? "text-red-400" : "text-amber-400"}`}
        >
          {connectResultLine(lastResult)}
        </p>
      )}
      {suggested && differs && (
        <div className="text-xs">
          <p className="text-zinc-300">{useForAllLine(lastResult!.model)}</p>
          <button type="button" className={`${button} mt-1`} onClick={() => props.applyRouting(suggested)}>
            Use for all tasks
          </button>
        </div>
      )}
      {unauthorized && <p className="text-xs text-red-400">{QC.refused}</p>}
      {document?.status === "ok" && (
        <div className="text-xs">
          <div className="text-zinc-400">This runtime answers on</div>
          <ul>
            {document.document.endpoints.map((endpoint) => (
              <li key={endpoint.baseUrl} className="flex items-center gap-2">
                <span>
                  {endpoint.baseUrl} · {endpoint.reachableFrom}
                  {endpoint.iface ? ` (${endpoint.iface})` : ""}
                </span>
                {endpoint.baseUrl === baseUrl ? (
                  <span className="text-emerald-400">in use</span>
                ) : (
                  <button type="button" className={button} onClick={() => props.useEndpoint(endpoint.baseUrl)}>
                    Use
                  </button>
                )}
              </li>
            ))}
          </ul>
          {document.document.hotspot && (
            <p className="mt-1">
              hotspot{" "}
              {document.document.hotspot.starting ? "starting" : document.document.hotspot.enabled ? "on" : "off"}
            </p>
          )}
          {document.document.hotspot && !document.document.hotspot.enabled && !document.document.hotspot.starting && (
            <p className="text-zinc-400">{QC.hotspotOff}</p>
          )}
        </div>
      )}
      {document && document.status === "unsupported" && <p className="text-xs text-zinc-400">{QC.predates}</p>}
      {online && !unauthorized && secretKey.trim() && (
        <div className="flex items-center gap-2 text-xs">
          <button type="button" className={button} onClick={() => void copyLink()}>
            {copied ? "Copied" : "Copy connect link"}
          </button>
          <span className="text-zinc-400">{isLoopbackHost(hostOfUrl(baseUrl)) ? QC.linkLocal : QC.linkShare}</span>
        </div>
      )}
    </section>
  );
}
