; Shared by JavaScript and TypeScript. Tagged templates combine all their fragments per language.
; Every pattern captures its root as @_root, so the pass after an edit looks only near it.
((comment) @injection.content @_root
  (#match? @injection.content "(?s)^/[*][*][^*].*[*]/$")
  (#set! injection.language "jsdoc"))
((regex_pattern) @injection.content @_root
  (#set! injection.language "regex"))
(call_expression
  function: (identifier) @_tag (#eq? @_tag "css")
  arguments: (template_string (string_fragment) @injection.content)
  (#set! injection.language "css")
  (#set! injection.combined)) @_root
(call_expression
  function: (identifier) @_tag (#eq? @_tag "html")
  arguments: (template_string (string_fragment) @injection.content)
  (#set! injection.language "html")
  (#set! injection.combined)) @_root
(call_expression
  function: (identifier) @_tag (#eq? @_tag "js")
  arguments: (template_string (string_fragment) @injection.content)
  (#set! injection.language "javascript")
  (#set! injection.combined)) @_root
(call_expression
  function: (identifier) @_tag (#eq? @_tag "json")
  arguments: (template_string (string_fragment) @injection.content)
  (#set! injection.language "json")
  (#set! injection.combined)) @_root
(call_expression
  function: (identifier) @_tag (#eq? @_tag "sql")
  arguments: (template_string (string_fragment) @injection.content)
  (#set! injection.language "sql")
  (#set! injection.combined)) @_root
(call_expression
  function: (identifier) @_tag (#eq? @_tag "ts")
  arguments: (template_string (string_fragment) @injection.content)
  (#set! injection.language "typescript")
  (#set! injection.combined)) @_root
(call_expression
  function: (identifier) @_tag (#match? @_tag "^ya?ml$")
  arguments: (template_string (string_fragment) @injection.content)
  (#set! injection.language "yaml")
  (#set! injection.combined)) @_root
(call_expression
  function: (identifier) @_tag (#match? @_tag "^g(raph)?ql$")
  arguments: (template_string (string_fragment) @injection.content)
  (#set! injection.language "graphql")
  (#set! injection.combined)) @_root
