// Content-Length framed JSON-RPC 2.0 between the desktop and the tree host, with the host's
// strict limits: a header ends within 1024 bytes and a body is at most 128 MiB.

const HEADER_END = Buffer.from('\r\n\r\n');
export const HEADER_LIMIT = 1024;
export const BODY_LIMIT = 128 * 1024 * 1024;
export const INVALID_LENGTH = 'Invalid TypeScript archive message length';

export class StrictFrameReader {
  constructor(onMessage) {
    this.onMessage = onMessage;
    this.buffer = Buffer.alloc(0);
    this.length = null;
  }

  // Throws INVALID_LENGTH on a header that never ends, a length that is no safe integer or
  // one above the limit: the stream cannot be trusted after that.
  push(chunk) {
    this.buffer = this.buffer.length === 0 ? chunk : Buffer.concat([this.buffer, chunk]);
    for (;;) {
      if (this.length === null) {
        const end = this.buffer.indexOf(HEADER_END);
        if (end < 0) {
          if (this.buffer.length < HEADER_LIMIT) return;
          throw new Error(INVALID_LENGTH);
        }
        const header = this.buffer.subarray(0, end).toString('latin1');
        const match = /^content-length:[ \t]*(\d+)[ \t]*$/im.exec(header);
        const length = match ? Number(match[1]) : NaN;
        if (!Number.isSafeInteger(length) || length > BODY_LIMIT) throw new Error(INVALID_LENGTH);
        this.length = length;
        this.buffer = this.buffer.subarray(end + HEADER_END.length);
      }
      if (this.buffer.length < this.length) return;
      const body = this.buffer.subarray(0, this.length).toString('utf8');
      this.buffer = this.buffer.subarray(this.length);
      this.length = null;
      this.onMessage(JSON.parse(body));
    }
  }
}

export function frame(message) {
  const body = Buffer.from(JSON.stringify({ jsonrpc: '2.0', ...message }), 'utf8');
  return Buffer.concat([Buffer.from(`Content-Length: ${body.length}\r\n\r\n`, 'latin1'), body]);
}
