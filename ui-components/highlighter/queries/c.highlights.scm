; C
(comment) @comment
((identifier) @constant (#match? @constant "^[A-Z][A-Z\\d_]*$"))
(call_expression function: (identifier) @function)
(call_expression function: (field_expression field: (field_identifier) @function))
(function_declarator declarator: (identifier) @function)
(preproc_function_def name: (identifier) @function.special)
(field_identifier) @property
(statement_identifier) @label
[(type_identifier) (primitive_type) (sized_type_specifier)] @type
[(string_literal) (system_lib_string)] @string
[(number_literal) (char_literal)] @number
[(null) (true) (false)] @constant
["break" "case" "const" "continue" "default" "do" "else" "enum" "extern" "for" "goto" "if" "inline"
 "return" "sizeof" "static" "struct" "switch" "typedef" "union" "volatile" "while"
 "#define" "#elif" "#else" "#endif" "#if" "#ifdef" "#ifndef" "#include"] @keyword
(preproc_directive) @keyword
["--" "-" "-=" "->" "=" "!=" "!" "*" "/" "%" "&" "&&" "+" "++" "+=" "<" "<=" "==" ">" ">=" "||" "|" "^" "~"
 "<<" ">>" "?"] @operator
["." ";" ","] @delimiter
(identifier) @variable
