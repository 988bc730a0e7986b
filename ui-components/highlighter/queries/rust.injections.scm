; Rust macro bodies are Rust again. Every pattern captures its root as @_root, so the pass
; after an edit looks only near it.
((macro_invocation (token_tree) @injection.content) @_root
  (#set! injection.language "rust")
  (#set! injection.include-children))
((macro_rule (token_tree) @injection.content) @_root
  (#set! injection.language "rust")
  (#set! injection.include-children))
