; TypeScript's own patterns, ahead of JavaScript's
(required_parameter pattern: (identifier) @variable.parameter)
(optional_parameter pattern: (identifier) @variable.parameter)
(type_identifier) @type
(predefined_type) @type.builtin
(type_arguments "<" @punctuation.bracket ">" @punctuation.bracket)
["abstract" "declare" "enum" "implements" "interface" "keyof" "namespace" "private" "protected" "public"
 "type" "readonly" "override" "satisfies"] @keyword
