// SHA-256 and random UUIDs from Node's crypto module, loaded on first use: loading it costs
// milliseconds that a host start need not pay when nothing asks for either.
const crypto = () => process.getBuiltinModule("node:crypto");

export const createHash = (...args) => crypto().createHash(...args);
export const randomUUID = (...args) => crypto().randomUUID(...args);
