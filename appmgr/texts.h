// Every text the applications manager shows or raises, verbatim, in one
// place. The serial-port component's own errors are Japanese (UTF-8 here);
// they reach the user only through the English connection messages.
#pragma once

namespace appmgr::text {

// Serial port component.
inline constexpr const char* kHandleInUse = "すでにハンドルは使用されています";
// Lengths count bytes, not characters: in UTF-8 the three letters of COM take one byte each and
// the sixteen kana three each, so strlen gives 51 for 19 characters.
inline constexpr const char* kCannotOpenPort = "COMポートをオープンできませんでした";
inline constexpr const char* kNotACommHandle = "通信用ポートのハンドルではありません";
inline constexpr const char* kCannotPrepareBuffers = "通信用ポートのバッファを準備できません";
// Ends in an ASCII full stop, unlike the other port errors, so an exact comparison has to include
// it.
inline constexpr const char* kCannotCreateRecvThread = "受信スレッドを生成できませんでした.";
inline constexpr const char* kReceiveError = "受信でエラーが発生しました";

// Connection results shown to the user.
inline constexpr const char* kComPortCannotBeOpened = "The COM port cannot be opened!";
inline constexpr const char* kImportAborted = "The import from the NM was aborted!";
inline constexpr const char* kUpdateComplete = "NM update complete!";
inline constexpr const char* kConnectionTerminated = "The connection with the NM was terminated.";
inline constexpr const char* kCommunicationTerminated = "Communication with the NM was terminated.";
inline constexpr const char* kConnectionLost = "The connection with the NM was lost.";
// Adjacent literals are joined with nothing between them; the space that ends the first one keeps
// "NM" and "Applications" apart.
inline constexpr const char* kMachineNotSupported =
    "The machine you are trying to communicate with does not support installation of NM "
    "Applications.";

// The port menu's entry for a device named by its path.
inline constexpr const char* kDeviceEntry = "&Device...";
// Ends in a colon and a space so that text can follow directly. The ampersand marks D as the
// access key, the same as in the entry without a device.
inline constexpr const char* kDeviceEntryChosen = "&Device: ";
inline constexpr const char* kDeviceCaption = "Comm Device";
inline constexpr const char* kDevicePrompt =
    "Serial device path (/dev/ttyUSB0, or the pseudo-terminal devicesim prints):";
// The prompt above spells out this same path as its example, so the two have to change together.
inline constexpr const char* kDeviceDefault = "/dev/ttyUSB0";

// Status lines.
inline constexpr const char* kWaitingForConnection = "Waiting for connection...";
inline constexpr const char* kImportingData = "Importing data...";
inline constexpr const char* kLinking = "Linking...";
// The trailing " : " leaves the line open for a name; the status texts ending in dots are complete
// as they stand.
inline constexpr const char* kDeletingProgram = "Deleting NM Applications Program : ";
inline constexpr const char* kDeletingSector = "Deleting a sector...";
inline constexpr const char* kSkipIllegal = "Skip illegal NM Applications program : ";
inline constexpr const char* kWritingProgram = "Writing NM Applications program : ";

// File intake.
inline constexpr const char* kIllegalProgram = "Illegal NM Applications program!";
inline constexpr const char* kNoSpace = "There is no space available for NM Applications programs.";
inline constexpr const char* kUnknownFileType = "Unknown file type.";
inline constexpr const char* kDeleteProgramQuestion =
    "Do you want to delete the selected NM Applications program?";

// Data files.
inline constexpr const char* kMaxDataFiles =
    "A maximum of 15 NM Applications data files can be imported.";
inline constexpr const char* kDataCorrupted = "The selected file may be corrupted.";
// The limit is written into the text, so it does not follow a changed constant. 65535 is the
// largest unsigned 16-bit value; a record of 65536 bytes is the first one too large.
inline constexpr const char* kRecordTooLarge =
    "A record of the selected file is larger than 65535 bytes.";
// The line break is a lone carriage return, not a newline, so whatever displays or compares this
// text has to handle \r.
inline constexpr const char* kSameDataName =
    "A NM Applications data file with the same name already exists.\rOK to overwrite the "
    "existing file?";
inline constexpr const char* kOverwriteCanceled =
    "The NM Applications data file overwrite operation was canceled.";
inline constexpr const char* kDeleteDataQuestion =
    "Do you want to delete the selected NM Applications data file?";
inline constexpr const char* kDeletingDataFile = "Deleting NM Applications data file : ";
// Ends in a colon with no space after it, so a name appended directly touches the colon.
inline constexpr const char* kCannotUpload = "The NM Applications data file cannot be uploaded.:";
inline constexpr const char* kTransferingDataFile = "Transfering data file : ";
// A printf format, not finished text: it takes exactly one int, and 12 gives "Sent : 12
// Record(s)."
inline constexpr const char* kSentRecords = "Sent : %d Record(s).";
inline constexpr const char* kFileCannotBeOpened = "The file cannot be opened : ";
// Here the space stands before the colon and none follows, unlike the text for a failed open, so
// the two don't line up when a name is appended.
inline constexpr const char* kFileCannotBeCreated = "The file cannot be created. :";
inline constexpr const char* kDeviceFileCannotBeOpened =
    "The NM Applications data file imported by the NM cannot be opened. : ";
inline constexpr const char* kReceivingDataFile = "Receiving NM Applications data file : ";
inline constexpr const char* kBackupComplete = "NM Applications data file backup complete!";
// Uses the same lone carriage return as the question about a data file of the same name.
inline constexpr const char* kSameFileExists =
    "A file with the same name already exists.\rOK to overwrite the existing file?";

// The main window's title (also the single-instance lock's name) and the
// menu entries its rules find by their text.
inline constexpr const char* kTitle = "DU Vuvezoviroru Devuduv";
// The ampersand is part of the string, so a lookup by text matches only a label that still carries
// it; a label stripped to "Import from NM" is not equal.
inline constexpr const char* kImportFromNm = "&Import from NM";
// The access key is P, from the middle of the label, so the ampersand can't be assumed to come
// first.
inline constexpr const char* kCommPort = "Comm &Port";

}  // namespace appmgr::text
