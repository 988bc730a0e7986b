; JavaScript (also the tail of the TypeScript highlights)
(comment) @comment
(template_substitution "${" @punctuation.special "}" @punctuation.special) @embedded
(method_definition name: (property_identifier) @function.method)
(call_expression function: (member_expression property: (property_identifier) @function.method))
(pair key: (property_identifier) @function.method value: [(function_expression) (arrow_function)])
(function_declaration name: (identifier) @function)
(function_expression name: (identifier) @function)
(variable_declarator name: (identifier) @function value: [(function_expression) (arrow_function)])
((identifier) @function.builtin (#eq? @function.builtin "require"))
(call_expression function: (identifier) @function)
((identifier) @variable.builtin (#match? @variable.builtin "^(arguments|module|console|window|document|globalThis)$"))
([(identifier) (shorthand_property_identifier) (shorthand_property_identifier_pattern)] @constant
  (#match? @constant "^[A-Z_][A-Z\\d_]+$"))
((identifier) @type (#match? @type "^[A-Z]"))
[(this) (super)] @variable.builtin
[(true) (false) (null) (undefined)] @constant.builtin
(property_identifier) @property
(regex) @string.special
[(string) (template_string)] @string
(number) @number
[";" "." "," (optional_chain)] @punctuation.delimiter
["(" ")" "[" "]" "{" "}"] @punctuation.bracket
["-" "--" "-=" "+" "++" "+=" "*" "*=" "**" "**=" "/" "/=" "%" "%=" "<" "<=" "<<" "<<=" "=" "==" "===" "!"
 "!=" "!==" "=>" ">" ">=" ">>" ">>=" ">>>" ">>>=" "~" "^" "&" "|" "^=" "&=" "|=" "&&" "||" "??" "&&=" "||="
 "??=" "..."] @operator
["as" "async" "await" "break" "case" "catch" "class" "const" "continue" "debugger" "default" "delete" "do"
 "else" "export" "extends" "finally" "for" "from" "function" "get" "if" "import" "in" "instanceof" "let"
 "new" "of" "return" "set" "static" "switch" "target" "throw" "try" "typeof" "var" "void" "while" "with"
 "yield"] @keyword
(identifier) @variable
