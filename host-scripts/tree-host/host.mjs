// The main thread of the tree host: it frames, dispatches and relays. The analysis runs in a
// worker thread whose file questions block it on a shared signal word while this thread asks
// the desktop ("ostrel/archiveFile") and keeps reading the desktop's replies.
import { MessageChannel, Worker } from 'node:worker_threads';

import { StrictFrameReader, frame } from './framing.mjs';

export const REFRESH_DELAY_MS = 120;

export function runHost({ input, output, exit, workerUrl }) {
  const pending = new Map();
  let counter = 0;
  let worker = null;
  let channel = null;
  let stopping = false;
  let refresh = null;

  const send = (message) => output.write(frame(message));

  const fromWorker = (data) => {
    if (data.type === 'file') {
      const id = `archive:${++counter}`;
      pending.set(id, data.signal);
      send({ id, method: 'ostrel/archiveFile', params: { operation: data.operation, path: data.path } });
      return;
    }
    const message = data.message;
    if (message.method === 'workspace/diagnostic/refresh') {
      // A burst of changes asks the desktop once, after the last of them.
      clearTimeout(refresh);
      refresh = setTimeout(() => send(message), REFRESH_DELAY_MS);
      return;
    }
    send(message);
  };

  const startWorker = (params) => {
    channel = new MessageChannel();
    worker = new Worker(workerUrl, {
      execArgv: [],
      workerData: { params, port: channel.port2 },
      transferList: [channel.port2],
    });
    worker.on('message', fromWorker);
    worker.on('error', (error) => send({ method: 'ostrel/activationFailed', params: { message: String(error?.message ?? error) } }));
    worker.on('exit', (code) => {
      if (!stopping)
        send({ method: 'ostrel/activationFailed', params: { message: `TypeScript archive worker exited (${code})` } });
    });
  };

  const stop = () => {
    stopping = true;
    exit(0);
  };

  const dispatch = (message) => {
    if (message === null || typeof message !== 'object') return;
    if (message.id !== undefined && message.method === undefined && pending.has(message.id)) {
      const signal = pending.get(message.id);
      pending.delete(message.id);
      channel.port1.postMessage({ result: message.result, error: message.error });
      Atomics.store(signal, 0, 1);
      Atomics.notify(signal, 0);
      return;
    }
    if (message.method === 'initialize') {
      if (!worker) startWorker(message.params ?? {});
      worker.postMessage(message);
      return;
    }
    if (message.method === 'exit') {
      stop();
      return;
    }
    if (typeof message.method === 'string' && worker) worker.postMessage(message);
  };

  const reader = new StrictFrameReader(dispatch);
  input.on('data', (chunk) => reader.push(chunk));
  input.on('end', stop);
}
