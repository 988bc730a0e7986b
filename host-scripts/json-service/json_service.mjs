// The JSON language service script: Content-Length framed JSON-RPC 2.0 on standard input and
// output, one message handled at a time in arrival order.
import { FrameReader, frame } from './framing.mjs';
import { createJsonService } from './service.mjs';

const handle = createJsonService({ send: (message) => process.stdout.write(frame(message)) });
let queue = Promise.resolve();
const reader = new FrameReader((message) => {
  queue = queue.then(() => handle(message));
});
process.stdin.on('data', (chunk) => reader.push(chunk));
process.stdin.on('end', () => queue.then(() => process.exit(0)));
