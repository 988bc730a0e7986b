; Markdown: code blocks in their info string's language, HTML, front matter, inline text.
; Every pattern captures its root as @_root, so the pass after an edit looks only near it.
(fenced_code_block
  (info_string (language) @injection.language)
  (code_fence_content) @injection.content) @_root
((html_block) @injection.content @_root
  (#set! injection.language "html"))
(document . (section . (thematic_break) (_) @injection.content (thematic_break))
  (#set! injection.language "yaml")) @_root
((minus_metadata) @injection.content @_root
  (#set! injection.language "yaml"))
((plus_metadata) @injection.content @_root
  (#set! injection.language "toml"))
((inline) @injection.content @_root
  (#set! injection.language "markdown_inline")
  (#set! injection.combined))
