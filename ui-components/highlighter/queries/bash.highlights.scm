; Bash
(comment) @comment
(function_definition name: (word) @function)
(command_name) @function
(variable_name) @property
(file_descriptor) @number
[(command_substitution) (process_substitution) (expansion) (simple_expansion)] @embedded
[(string) (raw_string) (ansi_c_string) (heredoc_body) (heredoc_start)] @string
(number) @number
((command argument: (word) @constant) (#match? @constant "^-"))
["if" "then" "else" "elif" "fi" "case" "esac" "for" "while" "until" "do" "done" "in"
 "function" "select" "export" "unset" "local" "declare"] @keyword
["$" "&&" "||" "|" ">" ">>" "<" "=" "!"] @operator
