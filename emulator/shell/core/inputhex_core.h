// The address input dialog without its window: the key filter of each entry
// mode, the entry parser (symbols, register names, hexadecimal, signed
// decimal, segment:offset and physical addresses), the eight-entry history,
// and the register-name lookup. The dialogs (inputhex.h) and the scripted
// asker of the tests run the same code.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class IniFile;
class Prompts;

// The 14 16-bit registers in processor order (AX CX DX BX SP BP SI DI ES CS SS
// DS IP FLAGS).
using RegisterWords = std::array<uint16_t, 14>;

// Name upper-cased and compared whole: the 16-bit names ("FG" the flags),
// then AL AH CL CH DL DH BL BH. Value zero-extended.
bool RegisterValueIn(const RegisterWords& registers, std::string_view name, int32_t& value);

// Register names reach the parser through this; the machine supplies the
// processor's registers (RegisterValueByName).
using RegisterLookup = std::function<bool(std::string_view name, int32_t& value)>;

// Symbol names reach the parser through this; the map file's tables later.
class SymbolQuery {
 public:
  virtual ~SymbolQuery() = default;
  virtual bool GetSymbolAddress(const std::string& name, uint16_t& segment,
                                uint16_t& offset) const = 0;
};

// What one entry operation allows; each operation sets all of it.
struct InputFlags {
  bool HexMode = true;       // hexadecimal (true) or decimal entry
  bool AllowColon = true;    // a ':' may be typed
  bool Signed = false;       // the offset part must carry a sign
  bool AllowSymbol = false;  // anything may be typed; symbols are looked up first
};

// Whether the entry field takes a typed character (a Unicode code point).
bool InputKeyPasses(const InputFlags& flags, char32_t c);
// The hexadecimal edit control: control characters and hexadecimal digits.
bool HexEditKeyPasses(char32_t c);

// The parts of an entry longer than this are refused as conversion errors.
inline constexpr size_t kMaxEntryPart = 15;

enum class EntryStatus { kOk, kConversionError, kSymbolInPhysical, kColonInPhysical };
inline constexpr const char* kSymbolInPhysicalText = "Symbol cannot use in Physical Address.";
inline constexpr const char* kColonInPhysicalText = "`Segment:Offset' is not Physical Addressing.";

// The address parser: a symbol (with AllowSymbol), else segment:offset or an
// offset alone (the segment then keeps its value). `segment` and `offset`
// may be written before an error is found.
EntryStatus ParseAddressEntry(const std::string& text, const InputFlags& flags, bool physical,
                              const SymbolQuery* symbols, const RegisterLookup& registers,
                              uint16_t& segment, uint16_t& offset);
// Hexadecimal, 32 bits; decimal, signed 32 bits.
bool ParseHexEntry(std::string_view text, uint32_t& value);
bool ParseDecimalEntry(std::string_view text, int32_t& value);

// The entries most recent first, at most eight, compared without regard to
// case.
class InputHistory {
 public:
  static constexpr size_t kSize = 8;
  // The project file's section ("HISTORY" for the address dialog).
  explicit InputHistory(std::string section = "HISTORY") : section_(std::move(section)) {}
  void AddHistory(const std::string& text);
  // From its section ("ITEM0".."ITEM7") until a missing or empty value;
  // without a file the history is only cleared.
  void LoadHistory(const IniFile* file);
  void SaveHistory(IniFile& file) const;
  const std::deque<std::string>& Items() const { return items_; }

 private:
  std::string section_;
  std::deque<std::string> items_;
};

// The dialog's work around the modal loop. Each Accept* call gets the entry
// the window (or a script) produced, nullopt when it was cancelled, and does
// what follows the modal loop: history, conversion, error box.
class InputHexCore {
 public:
  InputHexCore(Prompts& prompts, RegisterLookup registers, const SymbolQuery* symbols = nullptr)
      : prompts_(prompts), registers_(std::move(registers)), symbols_(symbols) {}

  InputFlags flags;
  bool ShowAbsolute = false;
  bool KeepSelection = true;
  bool Physical = false;
  InputHistory history;

  void SetSymbols(const SymbolQuery* symbols) { symbols_ = symbols; }

  // The flags of each entry operation.
  void PrepareHexData(bool offsetOnly, bool isSigned, bool allowSymbol);
  void PrepareHex(bool showAbsolute);
  void PrepareInt();
  void PrepareString();

  bool AcceptHexData(const std::optional<std::string>& entry, uint16_t& segment, uint16_t& offset,
                     const std::string& errorText);
  bool AcceptHex(const std::optional<std::string>& entry, uint32_t& value,
                 const std::string& errorText);
  bool AcceptInt(const std::optional<std::string>& entry, int32_t& value,
                 const std::string& errorText);
  bool AcceptString(const std::optional<std::string>& entry, std::string& text);

 private:
  bool Confirmed(const std::optional<std::string>& entry);

  Prompts& prompts_;
  RegisterLookup registers_;
  const SymbolQuery* symbols_;
};

// The caption, prompt and preset text of one request.
struct AddressPrompt {
  std::string caption;
  std::string prompt;
  std::string preset;
};

// How commands ask for an address, a number or a text: the dialogs in the
// program, a script in tests. Each call is one entry operation of the dialog.
class AddressAsker {
 public:
  virtual ~AddressAsker() = default;
  virtual bool GetInputHexData(const AddressPrompt& p, uint16_t& segment, uint16_t& offset,
                               bool offsetOnly, bool isSigned, bool allowSymbol,
                               const std::string& errorText) = 0;
  virtual bool GetInputHex(const AddressPrompt& p, uint32_t& value, bool showAbsolute,
                           const std::string& errorText) = 0;
  virtual bool GetInputInt(const AddressPrompt& p, int32_t& value,
                           const std::string& errorText) = 0;
  virtual bool GetInputString(const AddressPrompt& p, std::string& text,
                              const std::string& errorText) = 0;
};

// Answers from a script of entries (nullopt: Cancel) through the same code
// as the dialog, and records every request.
class ScriptedAddressAsker : public AddressAsker {
 public:
  ScriptedAddressAsker(Prompts& prompts, RegisterLookup registers,
                       const SymbolQuery* symbols = nullptr)
      : core(prompts, std::move(registers), symbols) {}
  // `physical`: the user chose "Physical Address" in the dialog that offers it.
  void Enter(std::optional<std::string> entry, bool physical = false) {
    script_.push_back({std::move(entry), physical});
  }

  bool GetInputHexData(const AddressPrompt& p, uint16_t& segment, uint16_t& offset, bool offsetOnly,
                       bool isSigned, bool allowSymbol, const std::string& errorText) override;
  bool GetInputHex(const AddressPrompt& p, uint32_t& value, bool showAbsolute,
                   const std::string& errorText) override;
  bool GetInputInt(const AddressPrompt& p, int32_t& value, const std::string& errorText) override;
  bool GetInputString(const AddressPrompt& p, std::string& text,
                      const std::string& errorText) override;

  InputHexCore core;
  std::vector<AddressPrompt> requests;

 private:
  std::optional<std::string> Next(const AddressPrompt& p);
  struct Entry {
    std::optional<std::string> text;
    bool physical;
  };
  std::deque<Entry> script_;
};
