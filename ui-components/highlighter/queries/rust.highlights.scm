; Rust
(line_comment (doc_comment)) @comment.doc
(block_comment (doc_comment)) @comment.doc
[(line_comment) (block_comment)] @comment
[(attribute_item) (inner_attribute_item)] @attribute
(macro_invocation macro: (identifier) @function.macro "!" @function.macro)
(call_expression function: (identifier) @function)
(call_expression function: (field_expression field: (field_identifier) @function.method))
(call_expression function: (scoped_identifier "::" name: (identifier) @function))
(generic_function function: (identifier) @function)
(generic_function function: (scoped_identifier name: (identifier) @function))
(generic_function function: (field_expression field: (field_identifier) @function.method))
(function_item (identifier) @function)
(function_signature_item (identifier) @function)
(parameter (identifier) @variable.parameter)
(lifetime (identifier) @label)
((identifier) @constant (#match? @constant "^[A-Z][A-Z\\d_]+$"))
((identifier) @constructor (#match? @constructor "^[A-Z]"))
((scoped_identifier path: (identifier) @type) (#match? @type "^[A-Z]"))
((scoped_type_identifier path: (identifier) @type) (#match? @type "^[A-Z]"))
(struct_pattern type: (scoped_type_identifier name: (type_identifier) @constructor))
(type_identifier) @type
(primitive_type) @type.builtin
(field_identifier) @property
(self) @variable.builtin
[(crate) (super) (mutable_specifier)] @keyword
[(char_literal) (string_literal) (raw_string_literal)] @string
(escape_sequence) @escape
[(boolean_literal) (integer_literal) (float_literal)] @constant.builtin
(type_arguments "<" @punctuation.bracket ">" @punctuation.bracket)
(type_parameters "<" @punctuation.bracket ">" @punctuation.bracket)
["(" ")" "[" "]" "{" "}"] @punctuation.bracket
["::" ":" "." "," ";"] @punctuation.delimiter
["as" "async" "await" "break" "const" "continue" "default" "dyn" "else" "enum" "extern" "fn" "for" "if"
 "impl" "in" "let" "loop" "macro_rules!" "match" "mod" "move" "pub" "ref" "return" "static" "struct"
 "trait" "type" "union" "unsafe" "use" "where" "while" "yield"] @keyword
["*" "&" "'" "=" "==" "!=" "<" "<=" ">" ">=" "+" "-" "/" "%" "+=" "-=" "*=" "/=" "&&" "||" "!" ".." "..="
 "=>" "->" "?"] @operator
