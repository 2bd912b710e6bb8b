/*
 * The binary interface between corvium and its three plug-ins (dasmplug.PLG,
 * lcdplug.PLG, keyplug.PLG), and the callback record that corvium hands to
 * its memory manager.
 *
 * Plain C, fixed-width types only. `long` is 64 bits on this platform, so a
 * chip select of -1 passed as an unsigned 32-bit value must stay a 32-bit
 * value: every integer here says its width. Results that are yes/no answers
 * are int32_t (0 = false, anything else = true) rather than C++ bool, so that
 * the header stays valid C.
 *
 * The two records hold pointers, which are 64 bits wide here; the records
 * keep the field order of the original 32-bit layout but not its byte
 * offsets. Both sides of every call are built from this header, so the order
 * is what matters (checked below).
 *
 * There is one calling convention on x86-64 Linux; PLG_CALL is empty and is
 * kept only so that declarations read the same on every side.
 *
 * Everything a plug-in exports is declared with PLG_API (default visibility);
 * the plug-ins are compiled with -fvisibility=hidden, so nothing else leaks.
 * corvium exports its six callbacks the same way (it links with
 * -rdynamic / ENABLE_EXPORTS).
 */
#ifndef PLUGIN_ABI_H
#define PLUGIN_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define PLG_EXTERN_C extern "C"
#else
#define PLG_EXTERN_C extern
#endif

#define PLG_API PLG_EXTERN_C __attribute__((visibility("default")))
#define PLG_CALL

/* An opaque window handle from the plgwin registry; 0 = no window. A handle
 * of a destroyed window stays harmless: posting to it fails. */
#ifndef PLG_WINDOW_DEFINED
#define PLG_WINDOW_DEFINED
typedef uintptr_t PlgWindow;
#endif

/* ------------------------------------------------------------------------ */
/* The key-matrix message, posted by keyplug to corvium's main window.       */
/* ------------------------------------------------------------------------ */

/* Window message number (WM_USER + 0x200). */
#define KEY_MATRIX_MESSAGE 0x600u

/* Key press:   wParam = (KI << 8) | KO, lParam = KEY_MATRIX_PRESS.
 * Key release: the same wParam,          lParam = KEY_MATRIX_RELEASE.
 * Requests:    lParam = KEY_MATRIX_REQUEST with wParam STOP or RUN.
 * KO is 1-12, or KEY_MATRIX_ALL_LINES for a key wired to every output line;
 * KI is 1-8. */
#define KEY_MATRIX_PRESS 1
#define KEY_MATRIX_RELEASE 0
#define KEY_MATRIX_REQUEST (-1)
#define KEY_MATRIX_STOP_REQUEST 0u
#define KEY_MATRIX_RUN_REQUEST 1u
#define KEY_MATRIX_ALL_LINES 255u

/* ------------------------------------------------------------------------ */
/* Callback types.                                                           */
/* ------------------------------------------------------------------------ */

/* corvium's VramAreaCallback: called by lcdplug whenever its registers move
 * or resize the VRAM window. start = physical address one byte below the
 * VRAM (the controller's control byte), size = VRAM byte count + 1. */
typedef void(PLG_CALL* VramAreaCallbackFn)(int32_t start, int32_t size);

/* A flash chip's access procedure (FlashCpuAccess / FlashDebugAccess):
 * value -1 reads, anything else writes; width 0 byte, 1 word. */
typedef int32_t(PLG_CALL* FlashAccessProcFn)(int32_t handle, uint32_t offset, int32_t value,
                                             int32_t width);

/* The memory manager's callbacks, one type each, in record order. Chip
 * select -1 (0xFFFFFFFF) means the INSIDE group. */
typedef int32_t(PLG_CALL* GetChipDataExFn)(uint8_t* buffer, uint32_t chipSelect, uint32_t offset,
                                           uint32_t length, int32_t* readOnly);
typedef int32_t(PLG_CALL* PutChipDataExFn)(uint8_t* buffer, uint32_t chipSelect, uint32_t offset,
                                           uint32_t length);
typedef int32_t(PLG_CALL* GetMemoryTypeExFn)(int32_t chipSelect, uint32_t offset, uint32_t length,
                                             uint32_t* vramStart, uint32_t* vramCount);
typedef int32_t(PLG_CALL* SetMemPortFn)(uint8_t chipSelect, uint32_t offset, uint32_t value,
                                        int32_t width);
typedef uint32_t(PLG_CALL* GetMemPortFn)(uint8_t chipSelect, uint32_t offset, int32_t width);
typedef int32_t(PLG_CALL* LocalWriteVramExFn)(uint32_t offset, uint32_t value);
typedef int32_t(PLG_CALL* GetChipProcInfoExFn)(int32_t chipSelect, FlashAccessProcFn* cpuProc,
                                               FlashAccessProcFn* debugProc, int32_t* handle,
                                               uint32_t* offset, /* in: offset, out: load offset */
                                               uint32_t* programAreaSize);
typedef int32_t(PLG_CALL* GetFlashInfoExFn)(int32_t chipSelect, FlashAccessProcFn* accessProc,
                                            int32_t* handle, uint8_t** statusFlag);

/* ------------------------------------------------------------------------ */
/* Records.                                                                  */
/* ------------------------------------------------------------------------ */

/* Handed to MemInit. Field 8 is reserved: neither filled nor read. */
typedef struct MemoryCallbacks {
  uint8_t* ioPortImage;                  /* 1: IOPortImage, 65,536 latches */
  GetChipDataExFn getChipDataEx;         /* 2 */
  PutChipDataExFn putChipDataEx;         /* 3 */
  GetMemoryTypeExFn getMemoryTypeEx;     /* 4 */
  SetMemPortFn setMemPort;               /* 5 */
  GetMemPortFn getMemPort;               /* 6 */
  LocalWriteVramExFn localWriteVramEx;   /* 7 */
  void* reserved;                        /* 8 */
  GetChipProcInfoExFn getChipProcInfoEx; /* 9 */
  GetFlashInfoExFn getFlashInfoEx;       /* 10 */
} MemoryCallbacks;

/* Handed to viewInitPlugin. */
typedef struct ViewInitParams {
  int32_t width;             /* display width in device pixels */
  int32_t height;            /* display height */
  int32_t zoom;              /* 1-4 */
  const char* caption;       /* window title; may be null */
  const char* configFile;    /* display configuration file name */
  PlgWindow keyTargetWindow; /* receives the forwarded key events */
  PlgWindow ownerWindow;
  VramAreaCallbackFn vramAreaCallback;
} ViewInitParams;

#ifdef __cplusplus
static_assert(
    offsetof(MemoryCallbacks, ioPortImage) < offsetof(MemoryCallbacks, getChipDataEx) &&
        offsetof(MemoryCallbacks, getChipDataEx) < offsetof(MemoryCallbacks, putChipDataEx) &&
        offsetof(MemoryCallbacks, putChipDataEx) < offsetof(MemoryCallbacks, getMemoryTypeEx) &&
        offsetof(MemoryCallbacks, getMemoryTypeEx) < offsetof(MemoryCallbacks, setMemPort) &&
        offsetof(MemoryCallbacks, setMemPort) < offsetof(MemoryCallbacks, getMemPort) &&
        offsetof(MemoryCallbacks, getMemPort) < offsetof(MemoryCallbacks, localWriteVramEx) &&
        offsetof(MemoryCallbacks, localWriteVramEx) < offsetof(MemoryCallbacks, reserved) &&
        offsetof(MemoryCallbacks, reserved) < offsetof(MemoryCallbacks, getChipProcInfoEx) &&
        offsetof(MemoryCallbacks, getChipProcInfoEx) < offsetof(MemoryCallbacks, getFlashInfoEx),
    "MemoryCallbacks keeps the record order");
static_assert(
    offsetof(ViewInitParams, width) < offsetof(ViewInitParams, height) &&
        offsetof(ViewInitParams, height) < offsetof(ViewInitParams, zoom) &&
        offsetof(ViewInitParams, zoom) < offsetof(ViewInitParams, caption) &&
        offsetof(ViewInitParams, caption) < offsetof(ViewInitParams, configFile) &&
        offsetof(ViewInitParams, configFile) < offsetof(ViewInitParams, keyTargetWindow) &&
        offsetof(ViewInitParams, keyTargetWindow) < offsetof(ViewInitParams, ownerWindow) &&
        offsetof(ViewInitParams, ownerWindow) < offsetof(ViewInitParams, vramAreaCallback),
    "ViewInitParams keeps the record order");
#endif

/* ------------------------------------------------------------------------ */
/* dasmplug.PLG                                                              */
/* ------------------------------------------------------------------------ */

/* One instruction at `code` (at least 8 readable bytes) as text into `dest`
 * (at least 64 characters); returns its length, 1-7. `ip` is the offset of
 * the first byte (16 bits used). */
PLG_API int32_t PLG_CALL Unasm1Line(char* dest, uint32_t ip, const uint8_t* code);
PLG_API void PLG_CALL unasmGetPluginName(char* dest);

/* ------------------------------------------------------------------------ */
/* lcdplug.PLG                                                               */
/* ------------------------------------------------------------------------ */

PLG_API int32_t PLG_CALL viewInitPlugin(const ViewInitParams* params);
PLG_API void PLG_CALL viewClosePlugin(void);
PLG_API void PLG_CALL viewGetPluginName(char* dest);
PLG_API void PLG_CALL viewGetPluginInformation(char* buffer, int32_t size);
PLG_API PlgWindow PLG_CALL viewGetPluginWindow(void);
PLG_API void PLG_CALL viewSetDisplaySize(int32_t width, int32_t height, int32_t xOffset,
                                         int32_t yOffset);
PLG_API int32_t PLG_CALL viewSetHardKey(int32_t x, int32_t y, const char* bitmapFile);
PLG_API void PLG_CALL viewDispON(int32_t flag);
/* Every emulated port write; with wordFlag also the high byte to port + 1. */
PLG_API void PLG_CALL viewSetIOPortEx(uint32_t port, uint32_t value, int32_t wordFlag);
PLG_API int32_t PLG_CALL viewIsUseIO(uint32_t port);
PLG_API uint32_t PLG_CALL viewReadIOPortEx(uint32_t port, int32_t wordFlag);
/* The memory-port forms as the memory manager's callbacks call them
 * (chip select AND 0xFF, flag -1 / chip select, offset, width). */
PLG_API int32_t PLG_CALL viewIsUseMem(uint32_t address, int32_t flag);
PLG_API uint32_t PLG_CALL viewReadMemPortEx(uint32_t chipSelect, uint32_t offset, int32_t wordFlag);
PLG_API void PLG_CALL viewSetMemPortEx(uint32_t chipSelect, uint32_t offset, uint32_t value,
                                       int32_t wordFlag);
/* index 0 = the control byte, 1-0x6000 = VRAM. */
PLG_API void PLG_CALL viewWriteVram(uint32_t index, uint32_t value);
PLG_API uint32_t PLG_CALL viewReadVram(uint32_t index);
PLG_API void PLG_CALL viewGetVRAMArea(int32_t* start, int32_t* size);
PLG_API void PLG_CALL viewWriteVramEx(uint32_t index, uint32_t value);
PLG_API void PLG_CALL viewRefresh(void);
PLG_API void PLG_CALL viewClearDisp(void);
PLG_API void PLG_CALL viewReWriteDisp(void);
/* button: 0 left, 1 right, -1 none; x, y in device pixels. */
PLG_API void PLG_CALL viewGetMouseStatus(int32_t* button, int32_t* x, int32_t* y);

/* ------------------------------------------------------------------------ */
/* keyplug.PLG                                                               */
/* ------------------------------------------------------------------------ */

PLG_API int32_t PLG_CALL keyInitPlugin(PlgWindow targetWindow, PlgWindow parentWindow,
                                       int32_t unused1, int32_t unused2);
PLG_API int32_t PLG_CALL keyAnalizingInfo(const char* keyMapFile);
PLG_API void PLG_CALL keyClosePlugin(void);
PLG_API void PLG_CALL keyGetPluginName(char* dest);
PLG_API void PLG_CALL keyGetPluginInformation(char* buffer, int32_t size);
PLG_API PlgWindow PLG_CALL keyGetPluginWindow(void);
PLG_API void PLG_CALL keySetPluginProparties(void);
PLG_API void PLG_CALL KeyviewForm(int32_t show);

/* ------------------------------------------------------------------------ */
/* corvium's exported callbacks (defined in the emulator, not in a plug-in). */
/* ------------------------------------------------------------------------ */

PLG_API int32_t PLG_CALL GetChipDataEx(uint8_t* buffer, uint32_t chipSelect, uint32_t offset,
                                       uint32_t length, int32_t* readOnly);
PLG_API int32_t PLG_CALL PutChipDataEx(uint8_t* buffer, uint32_t chipSelect, uint32_t offset,
                                       uint32_t length);
PLG_API int32_t PLG_CALL GetMemoryTypeEx(int32_t chipSelect, uint32_t offset, uint32_t length,
                                         uint32_t* vramStart, uint32_t* vramCount);
PLG_API int32_t PLG_CALL LocalWriteVramEx(uint32_t offset, uint32_t value);
PLG_API int32_t PLG_CALL SetMemPort(uint8_t chipSelect, uint32_t offset, uint32_t value,
                                    int32_t width);
PLG_API uint32_t PLG_CALL GetMemPort(uint8_t chipSelect, uint32_t offset, int32_t width);

#endif /* PLUGIN_ABI_H */
