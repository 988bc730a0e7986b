; Perl
(comment) @comment
(pod) @comment.doc
(data_section) @comment
["use" "no" "require" "package" "class" "role" "if" "elsif" "unless" "else" "while" "until" "for"
 "foreach" "try" "catch" "finally" "return" "sub" "method" "my" "our" "local" "state" "field" "last"
 "next" "redo" "goto" "do" "eval" "defer" "undef"] @keyword
["or" "xor" "and" "not" "eq" "ne" "cmp" "lt" "le" "ge" "gt" "isa"] @keyword
["map" "grep" "sort"] @function.builtin
(subroutine_declaration_statement name: (bareword) @function)
(method_declaration_statement name: (bareword) @function.method)
(function_call_expression (function) @function)
(method_call_expression (method) @function.method)
(function) @function
(use_statement (package) @type)
(package_statement (package) @type)
(require_expression (bareword) @type)
[(number) (version)] @number
[(escape_sequence) (escaped_delimiter)] @string.escape
[(quoted_regexp) (match_regexp) (regexp_content)] @string.regex
[(string_literal) (interpolated_string_literal) (quoted_word_list) (command_string) (heredoc_content)
 (replacement) (transliteration_content)] @string
(autoquoted_bareword) @string.special
[(heredoc_token) (command_heredoc_token) (heredoc_end)] @label
(attribute_name) @attribute
(label) @label
(scalar) @variable
(array) @variable
(hash) @variable
(_ operator: _ @operator)
["=>" "," ";" "->"] @punctuation.delimiter
["[" "]" "{" "}" "(" ")"] @punctuation.bracket
