; Python
(comment) @comment
(interpolation "{" @punctuation.special "}" @punctuation.special) @embedded
(decorator) @function
(decorator (identifier) @function)
((call function: (identifier) @function.builtin)
  (#match? @function.builtin "^(abs|all|any|ascii|bin|bool|breakpoint|bytearray|bytes|callable|chr|classmethod|compile|complex|delattr|dict|dir|divmod|enumerate|eval|exec|filter|float|format|frozenset|getattr|globals|hasattr|hash|help|hex|id|input|int|isinstance|issubclass|iter|len|list|locals|map|max|memoryview|min|next|object|oct|open|ord|pow|print|property|range|repr|reversed|round|set|setattr|slice|sorted|staticmethod|str|sum|super|tuple|type|vars|zip|__import__)$"))
(call function: (attribute attribute: (identifier) @function.method))
(call function: (identifier) @function)
(function_definition name: (identifier) @function)
(class_definition name: (identifier) @constructor)
((identifier) @constant (#match? @constant "^[A-Z][A-Z_\\d]*$"))
((identifier) @constructor (#match? @constructor "^[A-Z]"))
(attribute attribute: (identifier) @property)
(type (identifier) @type)
[(none) (true) (false)] @constant.builtin
[(integer) (float)] @number
(escape_sequence) @escape
(string) @string
["-" "-=" "!=" "*" "**" "**=" "*=" "/" "//" "//=" "/=" "&" "&=" "%" "%=" "^" "^=" "+" "->" "+=" "<" "<<"
 "<<=" "<=" "<>" "=" ":=" "==" ">" ">=" ">>" ">>=" "|" "|=" "~" "@=" "and" "in" "is" "not" "or" "is not"
 "not in"] @operator
["as" "assert" "async" "await" "break" "class" "continue" "def" "del" "elif" "else" "except" "exec"
 "finally" "for" "from" "global" "if" "import" "lambda" "nonlocal" "pass" "print" "raise" "return" "try"
 "while" "with" "yield" "match" "case"] @keyword
(identifier) @variable
