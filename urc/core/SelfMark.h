// The marker that lines the interpreter prints about itself begin with. The
// directives below the terminal (the IF exchange) print it too.
#pragma once

namespace script {

// Six section signs (byte 0xA7) and two blanks.
inline constexpr const char* kSelfMark = "\xA7\xA7\xA7\xA7\xA7\xA7  ";

} // namespace script
