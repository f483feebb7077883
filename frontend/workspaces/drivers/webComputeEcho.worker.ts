// The compute probe's test worker: it answers every message with the message itself.

self.onmessage = (e) => self.postMessage(e.data);
