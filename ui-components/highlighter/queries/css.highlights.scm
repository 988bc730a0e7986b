; CSS
(comment) @comment
((property_name) @variable (#match? @variable "^--"))
((plain_value) @variable (#match? @variable "^--"))
[(tag_name) (nesting_selector) (universal_selector)] @tag
(pseudo_element_selector (tag_name) @attribute)
(pseudo_class_selector (class_name) @attribute)
(attribute_name) @attribute
(attribute_selector (plain_value) @string)
[(class_name) (id_name) (namespace_name) (property_name) (feature_name)] @property
(function_name) @function
["@media" "@import" "@charset" "@namespace" "@supports" "@keyframes" (at_keyword) (to) (from) (important)
 "and" "or" "not" "only"] @keyword
(string_value) @string
(color_value) @string.special
[(integer_value) (float_value)] @number
(unit) @type
["~" ">" "+" "-" "*" "/" "=" "^=" "|=" "~=" "$=" "*="] @operator
["#" "," "." ":" "::" ";"] @punctuation.delimiter
