// The first-byte dispatch table, in opcode order. OpUndefined marks the holes
// of the opcode map (IP + 1, status 2); OpEscape the coprocessor escapes.
#include "cpu/cpu.h"
#include "cpu/cpu_internal.h"
#include "cpu/handlers.h"

using namespace cpu86;

const OpcodeHandler OpcodeTable[256] = {
    /* 00 */ OpAluEbGb<kAluAdd>,
    /* 01 */ OpAluEvGv<kAluAdd>,
    /* 02 */ OpAluGbEb<kAluAdd>,
    /* 03 */ OpAluGvEv<kAluAdd>,
    /* 04 */ OpAluALIb<kAluAdd>,
    /* 05 */ OpAluAXIv<kAluAdd>,
    /* 06 */ OpPushES,
    /* 07 */ OpPopES,
    /* 08 */ OpAluEbGb<kAluOr>,
    /* 09 */ OpAluEvGv<kAluOr>,
    /* 0A */ OpAluGbEb<kAluOr>,
    /* 0B */ OpAluGvEv<kAluOr>,
    /* 0C */ OpAluALIb<kAluOr>,
    /* 0D */ OpAluAXIv<kAluOr>,
    /* 0E */ OpPushCS,
    /* 0F */ OpUndefined,
    /* 10 */ OpAluEbGb<kAluAdc>,
    /* 11 */ OpAluEvGv<kAluAdc>,
    /* 12 */ OpAluGbEb<kAluAdc>,
    /* 13 */ OpAluGvEv<kAluAdc>,
    /* 14 */ OpAluALIb<kAluAdc>,
    /* 15 */ OpAluAXIv<kAluAdc>,
    /* 16 */ OpPushSS,
    /* 17 */ OpPopSS,
    /* 18 */ OpAluEbGb<kAluSbb>,
    /* 19 */ OpAluEvGv<kAluSbb>,
    /* 1A */ OpAluGbEb<kAluSbb>,
    /* 1B */ OpAluGvEv<kAluSbb>,
    /* 1C */ OpAluALIb<kAluSbb>,
    /* 1D */ OpAluAXIv<kAluSbb>,
    /* 1E */ OpPushDS,
    /* 1F */ OpPopDS,
    /* 20 */ OpAluEbGb<kAluAnd>,
    /* 21 */ OpAluEvGv<kAluAnd>,
    /* 22 */ OpAluGbEb<kAluAnd>,
    /* 23 */ OpAluGvEv<kAluAnd>,
    /* 24 */ OpAluALIb<kAluAnd>,
    /* 25 */ OpAluAXIv<kAluAnd>,
    /* 26 */ OpPrefix,  // ES:
    /* 27 */ OpDaa,
    /* 28 */ OpAluEbGb<kAluSub>,
    /* 29 */ OpAluEvGv<kAluSub>,
    /* 2A */ OpAluGbEb<kAluSub>,
    /* 2B */ OpAluGvEv<kAluSub>,
    /* 2C */ OpAluALIb<kAluSub>,
    /* 2D */ OpAluAXIv<kAluSub>,
    /* 2E */ OpPrefix,  // CS:
    /* 2F */ OpDas,
    /* 30 */ OpAluEbGb<kAluXor>,
    /* 31 */ OpAluEvGv<kAluXor>,
    /* 32 */ OpAluGbEb<kAluXor>,
    /* 33 */ OpAluGvEv<kAluXor>,
    /* 34 */ OpAluALIb<kAluXor>,
    /* 35 */ OpAluAXIv<kAluXor>,
    /* 36 */ OpPrefix,  // SS:
    /* 37 */ OpAaa,
    /* 38 */ OpAluEbGb<kAluCmp>,
    /* 39 */ OpAluEvGv<kAluCmp>,
    /* 3A */ OpAluGbEb<kAluCmp>,
    /* 3B */ OpAluGvEv<kAluCmp>,
    /* 3C */ OpAluALIb<kAluCmp>,
    /* 3D */ OpAluAXIv<kAluCmp>,
    /* 3E */ OpPrefix,  // DS:
    /* 3F */ OpAas,
    /* 40 */ OpIncReg,   // AX
    /* 41 */ OpIncReg,   // CX
    /* 42 */ OpIncReg,   // DX
    /* 43 */ OpIncReg,   // BX
    /* 44 */ OpIncReg,   // SP
    /* 45 */ OpIncReg,   // BP
    /* 46 */ OpIncReg,   // SI
    /* 47 */ OpIncReg,   // DI
    /* 48 */ OpDecReg,   // AX
    /* 49 */ OpDecReg,   // CX
    /* 4A */ OpDecReg,   // DX
    /* 4B */ OpDecReg,   // BX
    /* 4C */ OpDecReg,   // SP
    /* 4D */ OpDecReg,   // BP
    /* 4E */ OpDecReg,   // SI
    /* 4F */ OpDecReg,   // DI
    /* 50 */ OpPushReg,  // AX
    /* 51 */ OpPushReg,  // CX
    /* 52 */ OpPushReg,  // DX
    /* 53 */ OpPushReg,  // BX
    /* 54 */ OpPushReg,  // SP
    /* 55 */ OpPushReg,  // BP
    /* 56 */ OpPushReg,  // SI
    /* 57 */ OpPushReg,  // DI
    /* 58 */ OpPopReg,   // AX
    /* 59 */ OpPopReg,   // CX
    /* 5A */ OpPopReg,   // DX
    /* 5B */ OpPopReg,   // BX
    /* 5C */ OpPopReg,   // SP
    /* 5D */ OpPopReg,   // BP
    /* 5E */ OpPopReg,   // SI
    /* 5F */ OpPopReg,   // DI
    /* 60 */ OpPusha,
    /* 61 */ OpPopa,
    /* 62 */ OpBound,
    /* 63 */ OpUndefined,
    /* 64 */ OpUndefined,
    /* 65 */ OpUndefined,
    /* 66 */ OpUndefined,
    /* 67 */ OpUndefined,
    /* 68 */ OpPushIv,
    /* 69 */ OpImulGvEvIv,
    /* 6A */ OpPushIb,
    /* 6B */ OpImulGvEvIb,
    /* 6C */ OpInsb,
    /* 6D */ OpInsw,
    /* 6E */ OpOutsb,
    /* 6F */ OpOutsw,
    /* 70 */ OpJcc<0x0>,  // JO
    /* 71 */ OpJcc<0x1>,  // JNO
    /* 72 */ OpJcc<0x2>,  // JB
    /* 73 */ OpJcc<0x3>,  // JNB
    /* 74 */ OpJcc<0x4>,  // JZ
    /* 75 */ OpJcc<0x5>,  // JNZ
    /* 76 */ OpJcc<0x6>,  // JBE
    /* 77 */ OpJcc<0x7>,  // JA
    /* 78 */ OpJcc<0x8>,  // JS
    /* 79 */ OpJcc<0x9>,  // JNS
    /* 7A */ OpJcc<0xA>,  // JP
    /* 7B */ OpJcc<0xB>,  // JNP
    /* 7C */ OpJcc<0xC>,  // JL
    /* 7D */ OpJcc<0xD>,  // JGE
    /* 7E */ OpJcc<0xE>,  // JLE
    /* 7F */ OpJcc<0xF>,  // JG
    /* 80 */ OpGroup1EbIb,
    /* 81 */ OpGroup1EvIv,
    /* 82 */ OpUndefined,  // not an alias of 80 on this core
    /* 83 */ OpGroup1EvIb,
    /* 84 */ OpTestEbGb,
    /* 85 */ OpTestEvGv,
    /* 86 */ OpXchgEbGb,
    /* 87 */ OpXchgEvGv,
    /* 88 */ OpMovEbGb,
    /* 89 */ OpMovEvGv,
    /* 8A */ OpMovGbEb,
    /* 8B */ OpMovGvEv,
    /* 8C */ OpMovEwSw,
    /* 8D */ OpLea,
    /* 8E */ OpMovSwEw,
    /* 8F */ OpPopEv,
    /* 90 */ OpNop,
    /* 91 */ OpXchgAXReg,  // CX
    /* 92 */ OpXchgAXReg,  // DX
    /* 93 */ OpXchgAXReg,  // BX
    /* 94 */ OpXchgAXReg,  // SP
    /* 95 */ OpXchgAXReg,  // BP
    /* 96 */ OpXchgAXReg,  // SI
    /* 97 */ OpXchgAXReg,  // DI
    /* 98 */ OpCbw,
    /* 99 */ OpCwd,
    /* 9A */ OpCallFar,
    /* 9B */ OpWait,
    /* 9C */ OpPushf,
    /* 9D */ OpPopf,
    /* 9E */ OpSahf,
    /* 9F */ OpLahf,
    /* A0 */ OpMovALOb,
    /* A1 */ OpMovAXOv,
    /* A2 */ OpMovObAL,
    /* A3 */ OpMovOvAX,
    /* A4 */ OpMovsb,
    /* A5 */ OpMovsw,
    /* A6 */ OpCmpsb,
    /* A7 */ OpCmpsw,
    /* A8 */ OpTestALIb,
    /* A9 */ OpTestAXIv,
    /* AA */ OpStosb,
    /* AB */ OpStosw,
    /* AC */ OpLodsb,
    /* AD */ OpLodsw,
    /* AE */ OpScasb,
    /* AF */ OpScasw,
    /* B0 */ OpMovRegIb,  // AL
    /* B1 */ OpMovRegIb,  // CL
    /* B2 */ OpMovRegIb,  // DL
    /* B3 */ OpMovRegIb,  // BL
    /* B4 */ OpMovRegIb,  // AH
    /* B5 */ OpMovRegIb,  // CH
    /* B6 */ OpMovRegIb,  // DH
    /* B7 */ OpMovRegIb,  // BH
    /* B8 */ OpMovRegIv,  // AX
    /* B9 */ OpMovRegIv,  // CX
    /* BA */ OpMovRegIv,  // DX
    /* BB */ OpMovRegIv,  // BX
    /* BC */ OpMovRegIv,  // SP
    /* BD */ OpMovRegIv,  // BP
    /* BE */ OpMovRegIv,  // SI
    /* BF */ OpMovRegIv,  // DI
    /* C0 */ OpGroup2EbIb,
    /* C1 */ OpGroup2EvIb,
    /* C2 */ OpRetIw,
    /* C3 */ OpRet,
    /* C4 */ OpLes,
    /* C5 */ OpLds,
    /* C6 */ OpMovEbIb,
    /* C7 */ OpMovEvIv,
    /* C8 */ OpEnter,
    /* C9 */ OpLeave,
    /* CA */ OpRetfIw,
    /* CB */ OpRetf,
    /* CC */ OpInt3,
    /* CD */ OpIntIb,
    /* CE */ OpInto,
    /* CF */ OpIret,
    /* D0 */ OpGroup2Eb1,
    /* D1 */ OpGroup2Ev1,
    /* D2 */ OpGroup2EbCL,
    /* D3 */ OpGroup2EvCL,
    /* D4 */ OpAam,
    /* D5 */ OpAad,
    /* D6 */ OpUndefined,
    /* D7 */ OpXlat,
    /* D8 */ OpEscape,
    /* D9 */ OpEscape,
    /* DA */ OpEscape,
    /* DB */ OpEscape,
    /* DC */ OpEscape,
    /* DD */ OpEscape,
    /* DE */ OpEscape,
    /* DF */ OpEscape,
    /* E0 */ OpLoopne,
    /* E1 */ OpLoope,
    /* E2 */ OpLoop,
    /* E3 */ OpJcxz,
    /* E4 */ OpInALIb,
    /* E5 */ OpInAXIb,
    /* E6 */ OpOutIbAL,
    /* E7 */ OpOutIbAX,
    /* E8 */ OpCallRel,
    /* E9 */ OpJmpRel16,
    /* EA */ OpJmpFar,
    /* EB */ OpJmpRel8,
    /* EC */ OpInALDX,
    /* ED */ OpInAXDX,
    /* EE */ OpOutDXAL,
    /* EF */ OpOutDXAX,
    /* F0 */ OpPrefix,  // LOCK
    /* F1 */ OpUndefined,
    /* F2 */ OpPrefix,  // REPNE
    /* F3 */ OpPrefix,  // REP/REPE
    /* F4 */ OpHlt,
    /* F5 */ OpCmc,
    /* F6 */ OpGroup3Eb,
    /* F7 */ OpGroup3Ev,
    /* F8 */ OpClc,
    /* F9 */ OpStc,
    /* FA */ OpCli,
    /* FB */ OpSti,
    /* FC */ OpCld,
    /* FD */ OpStd,
    /* FE */ OpGroup4Eb,
    /* FF */ OpGroup5Ev,
};
