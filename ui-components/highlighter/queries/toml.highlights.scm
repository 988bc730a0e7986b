; TOML
(comment) @comment
(pair (bare_key) @property)
(pair (dotted_key (bare_key) @property))
(bare_key) @type
(quoted_key) @string
(boolean) @boolean
(string) @string
[(integer) (float)] @number
[(offset_date_time) (local_date_time) (local_date) (local_time)] @string.special
["." ","] @punctuation.delimiter
"=" @operator
["[" "]" "[[" "]]" "{" "}"] @punctuation.bracket
