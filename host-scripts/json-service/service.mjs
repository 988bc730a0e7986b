// The JSON language service of the window: validation, completion and hover for JSON
// documents from their schemas, one message at a time.
import { realpathSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { getLanguageService } from 'vscode-json-languageservice';
import { TextDocument } from 'vscode-languageserver-textdocument';
import { schemaRequestService } from './schema_loader.mjs';
import { snippetToText } from './snippet.mjs';

const SNIPPET = 2;
const PLAIN_TEXT = 1;

function uriToPath(uri) {
  try {
    return fileURLToPath(uri);
  } catch {
    return null;
  }
}

function plainItem(item) {
  if (item.insertTextFormat !== SNIPPET) return item;
  const out = { ...item, insertTextFormat: PLAIN_TEXT };
  if (typeof out.insertText === 'string') out.insertText = snippetToText(out.insertText);
  if (out.textEdit && typeof out.textEdit.newText === 'string')
    out.textEdit = { ...out.textEdit, newText: snippetToText(out.textEdit.newText) };
  return out;
}

// `send` writes one message to the client; `fetchImpl` loads remote schemas.
export function createJsonService({ send, exit = (code) => process.exit(code), fetchImpl } = {}) {
  let service = null;
  const documents = new Map();
  let nextRequest = 1;

  function stored(uri) {
    return documents.get(uri) ?? null;
  }

  function initialize(params) {
    const options = params.initializationOptions ?? {};
    const trusted = options.trusted === true;
    const permittedFolders = (options.extensionRoots ?? []).map(uriToPath).filter(Boolean);
    if (trusted && params.rootUri) {
      const root = uriToPath(params.rootUri);
      if (root) {
        try {
          permittedFolders.push(realpathSync(root));
        } catch {
          // A root that is gone permits nothing.
        }
      }
    }
    service = getLanguageService({
      schemaRequestService: schemaRequestService({ permittedFolders, trusted, fetchImpl }),
      workspaceContext: { resolveRelativePath: (relative, resource) => new URL(relative, resource).toString() },
      clientCapabilities: params.capabilities,
    });
    service.configure({ validate: true, schemas: options.schemas ?? [] });
    return {
      capabilities: {
        textDocumentSync: 2,
        completionProvider: {},
        hoverProvider: true,
        diagnosticProvider: { interFileDependencies: true, workspaceDiagnostics: false },
      },
    };
  }

  function open({ textDocument }) {
    const document = TextDocument.create(textDocument.uri, textDocument.languageId, textDocument.version, textDocument.text);
    documents.set(textDocument.uri, { document, json: service.parseJSONDocument(document) });
  }

  function change({ textDocument, contentChanges }) {
    const entry = stored(textDocument.uri);
    if (!entry) return;
    const document = TextDocument.update(entry.document, contentChanges, textDocument.version);
    documents.set(textDocument.uri, { document, json: service.parseJSONDocument(document) });
  }

  async function diagnostics({ textDocument }) {
    const entry = stored(textDocument.uri);
    if (!entry) return { kind: 'full', items: [] };
    const strict = entry.document.languageId === 'json';
    const items = await service.doValidation(entry.document, entry.json, {
      comments: strict ? 'error' : 'ignore',
      trailingCommas: strict ? 'error' : 'ignore',
      schemaValidation: 'error',
    });
    return { kind: 'full', items };
  }

  async function completion({ textDocument, position }) {
    const entry = stored(textDocument.uri);
    if (!entry) return [];
    const list = await service.doComplete(entry.document, position, entry.json);
    if (!list) return [];
    return { ...list, items: list.items.map(plainItem) };
  }

  async function hover({ textDocument, position }) {
    const entry = stored(textDocument.uri);
    if (!entry) return null;
    return (await service.doHover(entry.document, position, entry.json)) ?? null;
  }

  const requests = {
    initialize,
    shutdown: () => null,
    'textDocument/diagnostic': diagnostics,
    'textDocument/completion': completion,
    'textDocument/hover': hover,
    'textDocument/definition': () => null,
  };
  const notifications = {
    'textDocument/didOpen': open,
    'textDocument/didChange': change,
    'textDocument/didClose': ({ textDocument }) => documents.delete(textDocument.uri),
    'textDocument/didSave': ({ textDocument }) => {
      if (service?.resetSchema(textDocument.uri)) send({ id: `json-service/${nextRequest++}`, method: 'workspace/diagnostic/refresh' });
    },
    exit: () => exit(0),
  };

  // Handles one message; requests are answered through `send`.
  return async function handle(message) {
    if (typeof message?.method !== 'string') return; // answers to our own requests
    const params = message.params ?? {};
    if (message.id === undefined || message.id === null) {
      const handler = notifications[message.method];
      if (handler && (service || message.method === 'exit')) handler(params);
      return;
    }
    const handler = requests[message.method];
    if (!handler) {
      send({ id: message.id, error: { code: -32601, message: `Unhandled method ${message.method}` } });
      return;
    }
    try {
      send({ id: message.id, result: await handler(params) });
    } catch (error) {
      send({ id: message.id, error: { code: -32603, message: String(error?.message ?? error) } });
    }
  };
}
