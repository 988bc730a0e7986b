# Writes a C++ source that holds the bytes of IN as `std::string_view VAR`.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUT} "// Generated from ${IN}; do not edit.\n#include <string_view>\n")
file(APPEND ${OUT} "namespace { const unsigned char data[${size} + 1] = {${bytes} 0}; }\n")
file(APPEND ${OUT} "extern const std::string_view ${VAR};\n")
file(APPEND ${OUT} "const std::string_view ${VAR}(reinterpret_cast<const char*>(data), ${size});\n")
