; JSON
(comment) @comment
(pair key: (string) @property)
(escape_sequence) @string.escape
(string) @string
(number) @number
[(true) (false)] @boolean
(null) @constant.builtin
["{" "}" "[" "]" ":" ","] @punctuation
