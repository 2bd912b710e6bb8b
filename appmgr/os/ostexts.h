// The texts of the OS update, verbatim, in one place (the connection's
// texts it shares are in texts.h).
#pragma once

namespace appmgr::text {

inline constexpr const char* kMemoryAllocationError = "Memory Allocation Error.";
inline constexpr const char* kCannotOpenFile = "Cannot open the file.";
inline constexpr const char* kWrongFormat = "The selected file is the wrong format.";
inline constexpr const char* kExtendedAddress = "Extended-address records are not supported.";
inline constexpr const char* kLoading = "Loading... : ";
inline constexpr const char* kFileLoadComplete = "File load complete!";
inline constexpr const char* kPermitBootQuestion = "You permit rewriting boot sector. Continue?";
inline constexpr const char* kSystemUpdateComplete = "System update complete!";
inline constexpr const char* kSystemUpdateAborted = "System update aborted!";
inline constexpr const char* kPreparingForUpdate = "Preparing for update...";
inline constexpr const char* kSendingHexFile = "Sending HEX file...";
inline constexpr const char* kWriting = "Writing... : ";
// printf form: the ROM's eight characters, then the PC's sum less the
// identification pattern.
inline constexpr const char* kChecksumDifferent =
    "The checksum is different! The ROM checksum is $%s ,\rThe PC-Data checksum is "
    "$%.08X\rDo you want to fix the system ROM? ";

// The open dialog's filter and the identification file's first line.
inline constexpr const char* kUpdateFilesFilter = "Update Files(*.HEX)";
inline constexpr const char* kIdFileFirstLine =
    "TAVRO NOTEBOOK-MATE OS UPDATE INTELLEC-HEX FILE-ID";
inline constexpr const char* kIdFileChecksum = "CHECKSUM=";

// The hidden OS-Update submenu of "&Comm Setup".
inline constexpr const char* kOptPermitBoot = "Permit rewriting BOOT-Sector";
inline constexpr const char* kOptPermitBios = "Permit rewriting BIOS-Area";
inline constexpr const char* kOptCheckSum = "Check PC-DATA Check-Sum";
inline constexpr const char* kOptEraseNoRewrite = "Erase &no-rewriting Sector";
inline constexpr const char* kOptForce = "&Force rewrite other machine code";
inline constexpr const char* kOptIdWarning = "Output &ID-File Warning";

}  // namespace appmgr::text
