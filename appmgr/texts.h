// Every text the applications manager shows or raises, verbatim, in one
// place. The serial-port component's own errors are Japanese (UTF-8 here);
// they reach the user only through the English connection messages.
#pragma once

namespace appmgr::text {

// Serial port component.
inline constexpr const char* kHandleInUse = "すでにハンドルは使用されています";
inline constexpr const char* kCannotOpenPort = "COMポートをオープンできませんでした";
inline constexpr const char* kNotACommHandle = "通信用ポートのハンドルではありません";
inline constexpr const char* kCannotPrepareBuffers = "通信用ポートのバッファを準備できません";
inline constexpr const char* kCannotCreateRecvThread = "受信スレッドを生成できませんでした.";
inline constexpr const char* kReceiveError = "受信でエラーが発生しました";

// Connection results shown to the user.
inline constexpr const char* kComPortCannotBeOpened = "The COM port cannot be opened!";

}  // namespace appmgr::text
