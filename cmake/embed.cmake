# Turns INPUT into a C++ source defining kestrune::kUiHtml (bytes unchanged).
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" len)
math(EXPR n "${len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," body "${hex}")
file(WRITE ${OUTPUT} "// Generated from ui.html; do not edit.\n#include <string_view>\nnamespace kestrune {\nstatic const char kUiBytes[] = {${body} 0};\nextern const std::string_view kUiHtml(kUiBytes, ${n});\n}  // namespace kestrune\n")
