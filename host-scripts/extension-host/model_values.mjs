// The value classes of language-model messages and their parts. They live beside the other value
// classes so that they keep their class when they cross between hosts as command values.
const bytesOf = (text) => new TextEncoder().encode(text);

export class LanguageModelTextPart {
  constructor(value) { this.value = value; }
}

export class LanguageModelPromptTsxPart {
  constructor(value) { this.value = value; }
}

export class LanguageModelDataPart {
  constructor(data, mimeType) {
    this.data = data;
    this.mimeType = mimeType;
  }
  static image(data, mimeType) { return new LanguageModelDataPart(data, mimeType); }
  static text(value, mimeType = "text/plain") { return new LanguageModelDataPart(bytesOf(value), mimeType); }
  static json(value, mimeType = "application/json") { return new LanguageModelDataPart(bytesOf(JSON.stringify(value)), mimeType); }
}

export class LanguageModelToolCallPart {
  constructor(callId, name, input) {
    this.callId = callId;
    this.name = name;
    this.input = input;
  }
}

export class LanguageModelToolResultPart {
  constructor(callId, content) {
    this.callId = callId;
    this.content = content;
  }
}

export class LanguageModelToolResult {
  constructor(content) { this.content = content; }
}

export class LanguageModelChatMessage {
  constructor(role, content, name) {
    this.role = role;
    this.content = typeof content === "string" ? [new LanguageModelTextPart(content)] : content;
    this.name = name;
  }
  static User(content, name) { return new LanguageModelChatMessage(1, content, name); }
  static Assistant(content, name) { return new LanguageModelChatMessage(2, content, name); }
}

export class LanguageModelError extends Error {
  constructor(message, code = "Unknown") {
    super(message ?? code);
    this.name = "LanguageModelError";
    this.code = code;
  }
  static NoPermissions(message) { return new LanguageModelError(message ?? "NoPermissions", "NoPermissions"); }
  static Blocked(message) { return new LanguageModelError(message ?? "Blocked", "Blocked"); }
  static NotFound(message) { return new LanguageModelError(message ?? "NotFound", "NotFound"); }
}
