// gen86's registers by number, as the grammar's register masks and the
// assembler text name them: AX 0, BX 1, CX 2, DX 3, SI 4, DI 5, ES 6. The
// grammar generator and the code generator read them here.
#pragma once

namespace gen86 {

inline constexpr int kRegisterCount = 7;
inline constexpr const char* kRegisterNames[kRegisterCount] = {"AX", "BX", "CX", "DX",
                                                               "SI", "DI", "ES"};

}  // namespace gen86
